#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lekta::app {

// The one-instance rule on the session bus. The first start owns the bus name
// "app.lekta.SingleInstance" and serves "ExecuteCallback" (the second start's arguments and
// working folder) at "/app/lekta/SingleInstance"; a later start calls it and ends.
class SingleInstance {
public:
    enum class Role { First, Second, NoBus };

    // Claims the name, or hands the arguments over to the running instance. `on_second_start`
    // runs on the thread that serves the bus (any thread) with the later start's arguments and
    // working folder.
    static std::expected<std::unique_ptr<SingleInstance>, std::string> claim(
        const std::string& app_id, std::vector<std::string> arguments, std::string working_folder,
        std::function<void(std::vector<std::string>, std::string)> on_second_start);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return role_; }
    // Gives the name up, so a program started next becomes the first instance.
    void release();

    struct Impl;

private:
    explicit SingleInstance(Role role);
    Role role_;
    std::unique_ptr<Impl> impl_;
};

// "app.lekta" -> "/app/lekta/SingleInstance" ("." becomes "/", "-" becomes "_").
std::string single_instance_object_path(const std::string& bus_name);

}  // namespace lekta::app
