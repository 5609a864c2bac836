#pragma once

// Fault scripting: answers that tests put in place of the server's own, for the next request
// or for every request to a path, and answers held back until the test releases them.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lekta::test_server {

// Exactly what goes on the wire: the status, the headers and the body bytes.
struct ScriptedAnswer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;  // sent besides Content-Type and Content-Length
    // Content-Length still gives the whole body, but only this many bytes are sent before the
    // connection is closed: a client sees the headers and then a broken body.
    std::optional<std::size_t> cut_after;

    // {"error": code}
    static ScriptedAnswer refusal(int status, std::string_view code);
    // count bytes of filler
    static ScriptedAnswer filler(int status, std::size_t count, char byte = 'x');
};

struct Override {
    // None: the server answers as it would, after the delay or the hold.
    std::optional<ScriptedAnswer> answer;
    std::chrono::milliseconds delay{0};
    // The answer waits until the test releases held answers, or until the server stops.
    bool hold = false;
};

// The JSON form of the control route:
//   {"status": 500, "body": "text" | "body_base64": "..." | "fill": {"count": N, "byte": "x"},
//    "content_type": "...", "headers": [["Location", "..."]], "cut_after": N,
//    "delay_ms": N, "hold": true}
// "answer": false (or no status) leaves the answer to the server.
std::expected<Override, std::string> override_from_json(const nlohmann::json& json);

// Writes the scripted answer into the HTTP library's response.
void write_scripted(const ScriptedAnswer& answer, httplib::Response& response);

class Overrides {
public:
    void add_next(Override override);
    // For every request whose target, without its query, is path.
    void add_for_path(std::string path, Override override);
    void clear();

    // The override for a request: a pending next one first, else the path's.
    std::optional<Override> take(std::string_view target);

    // Blocks until release() or stop().
    void hold();
    void release();
    std::size_t held() const;
    // True once at least count answers are held; false after the timeout.
    bool wait_until_held(std::size_t count, std::chrono::milliseconds timeout);
    // Releases every held answer; from now on nothing is held.
    void stop();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Override> next_;
    std::map<std::string, Override, std::less<>> by_path_;
    std::size_t held_ = 0;
    std::uint64_t releases_ = 0;
    bool stopped_ = false;
};

}  // namespace lekta::test_server
