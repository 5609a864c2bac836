/*
 * Reads the page's files from the GResource data in the executable and pairs each with a content
 * type chosen by its suffix. A path that is malformed or not packed gives nullopt.
 */
#include "webview/page_source.hpp"

#include <gio/gio.h>

namespace lekta::webview {

namespace {

// Suffixes are matched with their case; an unlisted one falls back to plain bytes.
std::string content_type_of(std::string_view path) {
    auto ends_with = [&](std::string_view suffix) { return path.ends_with(suffix); };
    if (ends_with(".html")) return "text/html; charset=utf-8";
    if (ends_with(".js")) return "text/javascript; charset=utf-8";
    if (ends_with(".css")) return "text/css; charset=utf-8";
    if (ends_with(".svg")) return "image/svg+xml";
    if (ends_with(".png")) return "image/png";
    if (ends_with(".woff2")) return "font/woff2";
    return "application/octet-stream";
}

}  // namespace

std::optional<PageFile> packed_page_file(std::string_view path) {
    // The leading slash is needed because the path is appended to the prefix as is. Only whole
    // ".." segments are refused, so "/a..b.js" still passes.
    if (path.empty() || path.front() != '/' || path.find("/../") != std::string_view::npos ||
        path.ends_with("/.."))
        return std::nullopt;
    std::string resource = "/app/lekta/page" + std::string(path);
    GBytes* bytes =
        g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The bytes are copied, so the resource's reference can be dropped right after.
    PageFile file{std::string(data, size), content_type_of(path)};
    g_bytes_unref(bytes);
    return file;
}

}  // namespace lekta::webview
