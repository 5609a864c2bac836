#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/dispatch/command_table.hpp"

namespace lekta::app {

// Finds a command by name and either answers it at once (on the calling thread) or runs it as
// a task on the blocking pool. It never blocks. The window reaches it through `PageCommands`;
// the command tool calls `run` directly, so it needs nothing of the web view.
class Dispatcher {
public:
    explicit Dispatcher(std::shared_ptr<const CommandTable> table);

    // Registers managed state; commands that arrive before see the "state not managed" text.
    void manage(std::shared_ptr<AppState> state);
    void manage(std::shared_ptr<Sync> sync);

    // Runs a command; `reply` gets its answer once, on the UI thread for commands answered on
    // the spot, on a pool thread otherwise. False (and no answer) for an unknown name.
    using ReplyFn = std::function<void(CommandReply)>;
    bool run(const std::string& name, std::string_view args_json, ReplyFn reply);

private:
    std::shared_ptr<const CommandTable> table_;
    std::shared_ptr<AppState> state_;
    std::shared_ptr<Sync> sync_;
};

struct UpdateState;

// Every command of the program.
CommandTable build_command_table(std::shared_ptr<UpdateState> updates);

}  // namespace lekta::app
