/*
 * Replaces a JSON reply of `compress_from` bytes or more with its gzip form, and returns errors
 * and smaller replies unchanged.
 */
#include "app/dispatch/page_answer.hpp"

#include "core/base/gzip_text.hpp"

namespace lekta::app {

webview::CommandReply answer_for_the_page(webview::CommandReply reply, std::size_t compress_from) {
    auto* json = std::get_if<webview::JsonReply>(&reply);
    if (!json || json->json.size() < compress_from) return reply;
    auto gzip = gzip_text(json->json);
    if (!gzip) return reply;
    return webview::GzipJsonReply{std::move(*gzip)};
}

}  // namespace lekta::app
