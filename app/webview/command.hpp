#pragma once

#include <memory>
#include <string>
#include <variant>

#include "webview/scheme_request.hpp"

namespace lekta::webview {

// A command's answer: its value as JSON text (as it is, or gzip-compressed for its way to the
// page), raw bytes, or the error text the page's promise rejects with.
struct JsonReply {
    std::string json;
};
struct GzipJsonReply {
    std::string gzip;
};
struct BytesReply {
    std::string bytes;
    // Kept alive as long as the bytes are (see HttpAnswer::hold).
    std::shared_ptr<void> hold;
};
struct ErrorReply {
    std::string text;
};
using CommandReply = std::variant<JsonReply, GzipJsonReply, BytesReply, ErrorReply>;

// The HTTP form of a reply: 200 application/json (with "Content-Encoding: gzip" for a
// compressed one), 200 application/octet-stream, or 400 with the error text as a plain-text body.
HttpAnswer to_http_answer(CommandReply reply);

// Answers one command, once, from any thread; copies share the one call. A call whose
// responders all go away unanswered fails with "command ended without an answer".
class CommandResponder {
public:
    explicit CommandResponder(PendingRequest request) : request_(std::move(request)) {}

    void reply(CommandReply reply) const { request_.answer(to_http_answer(std::move(reply))); }
    void json(std::string json) const { reply(JsonReply{std::move(json)}); }
    void bytes(std::string bytes) const { reply(BytesReply{std::move(bytes), {}}); }
    void error(std::string text) const { reply(ErrorReply{std::move(text)}); }

private:
    PendingRequest request_;
};

// One command of the page: its name, its arguments as the JSON text the page sent, and the
// means to answer it.
struct CommandCall {
    std::string name;
    std::string args_json;
    CommandResponder responder;
};

// The application's commands. `dispatch` is called on the UI thread for every command whose
// name does not start with "plugin:"; it answers through the call's responder, at once or
// later from any thread, and returns false (without answering) when it does not know the
// name, which the page then sees as "Command <name> not found".
class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    virtual bool dispatch(CommandCall call) = 0;
};

}  // namespace lekta::webview
