/*
 * Turns a command's reply into the HTTP answer the page receives, with status and headers chosen
 * by the alternative the variant holds. The visitor takes the alternatives by non-const reference,
 * so payloads are moved out of the by-value argument instead of copied.
 */
#include "webview/command.hpp"

namespace lekta::webview {

HttpAnswer to_http_answer(CommandReply reply) {
    struct Visitor {
        HttpAnswer operator()(JsonReply& r) const {
            return HttpAnswer{200, {{"Content-Type", "application/json"}}, std::move(r.json), {}};
        }
        HttpAnswer operator()(GzipJsonReply& r) const {
            // The page's origin is not the ipc: scheme's, so it reads only the headers it is let.
            return HttpAnswer{200,
                              {{"Content-Type", "application/json"},
                               {"Content-Encoding", "gzip"},
                               {"Access-Control-Expose-Headers", "Content-Encoding"}},
                              std::move(r.gzip),
                              {}};
        }
        HttpAnswer operator()(BytesReply& r) const {
            HttpAnswer answer = bytes_answer("application/octet-stream", std::move(r.bytes));
            answer.hold = std::move(r.hold);
            return answer;
        }
        HttpAnswer operator()(ErrorReply& r) const { return text_answer(400, std::move(r.text)); }
    };
    // An alternative added to CommandReply without an overload above fails to compile here.
    return std::visit(Visitor{}, reply);
}

}  // namespace lekta::webview
