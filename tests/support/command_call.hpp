#pragma once

// One page command run through the real dispatcher, waited for, and shown as text.

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <variant>

#include "app/dispatch/dispatcher.hpp"

namespace lekta::testing {

// The answer's JSON text, or "error:" followed by the error text ("unknown command", "timed
// out" when it never answers).
inline std::string call_command(app::Dispatcher& dispatcher, const std::string& name, std::string_view args) {
    std::promise<app::CommandReply> answer;
    auto future = answer.get_future();
    if (!dispatcher.run(name, args, [&](app::CommandReply reply) { answer.set_value(std::move(reply)); }))
        return "unknown command";
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "timed out";
    auto reply = future.get();
    if (auto* json = std::get_if<webview::JsonReply>(&reply)) return json->json;
    return "error:" + std::get<webview::ErrorReply>(reply).text;
}

}  // namespace lekta::testing
