#pragma once

// One page command run through the real dispatcher, waited for, and shown as text.

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <variant>

#include "app/dispatch/dispatcher.hpp"

namespace lekta::testing {

// The answer's JSON text, "bytes:" followed by raw bytes, or "error:" followed by the error
// text ("unknown command", "timed out" when it does not answer within the limit).
inline std::string call_command(app::Dispatcher& dispatcher, const std::string& name, std::string_view args,
                                std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::promise<app::CommandReply> answer;
    auto future = answer.get_future();
    if (!dispatcher.run(name, args, [&](app::CommandReply reply) { answer.set_value(std::move(reply)); }))
        return "unknown command";
    if (future.wait_for(limit) != std::future_status::ready) return "timed out";
    auto reply = future.get();
    if (auto* json = std::get_if<webview::JsonReply>(&reply)) return json->json;
    if (auto* bytes = std::get_if<webview::BytesReply>(&reply)) return "bytes:" + bytes->bytes;
    return "error:" + std::get<webview::ErrorReply>(reply).text;
}

}  // namespace lekta::testing
