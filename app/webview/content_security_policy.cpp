#include "webview/content_security_policy.hpp"

#include <initializer_list>
#include <string_view>

namespace lekta::webview {

namespace {

struct Directive {
    std::string_view name;
    std::initializer_list<std::string_view> sources;
};

// Each custom scheme appears both as itself and in the plain-HTTP local-host form
// ("http://<scheme>.localhost") that web views on other platforms use for it.
constexpr std::string_view self = "'self'";
constexpr std::string_view ipc = "ipc:";
constexpr std::string_view ipc_http = "http://ipc.localhost";
constexpr std::string_view asset = "asset:";
constexpr std::string_view asset_http = "http://asset.localhost";
constexpr std::string_view book = "book:";
constexpr std::string_view book_http = "http://book.localhost";
constexpr std::string_view data = "data:";
constexpr std::string_view unsafe_inline = "'unsafe-inline'";
constexpr std::string_view unsafe_eval = "'unsafe-eval'";
constexpr std::string_view dev_server_socket = "ws://localhost:1420";
constexpr std::string_view none = "'none'";

std::string join(std::initializer_list<Directive> directives) {
    std::string text;
    for (const Directive& directive : directives) {
        if (!text.empty()) text += "; ";
        text += directive.name;
        for (std::string_view source : directive.sources) {
            text += ' ';
            text += source;
        }
    }
    return text;
}

}  // namespace

const std::string& production_policy() {
    static const std::string policy = join({
        {"default-src", {self, ipc, ipc_http}},
        {"img-src", {self, asset, asset_http, book, book_http, data}},
        {"style-src", {self, unsafe_inline, book, book_http}},
        {"font-src", {self, book, book_http, data}},
        {"object-src", {none}},
        {"base-uri", {book, book_http}},
        {"form-action", {none}},
    });
    return policy;
}

const std::string& book_resource_policy() {
    // A style sheet, image or font needs no policy as such; one opened as a document (an SVG
    // image, say) runs in a sandbox and reaches nothing but the book's own resources.
    static const std::string policy = join({
        {"sandbox", {}},
        {"default-src", {none}},
        {"style-src", {unsafe_inline, book}},
        {"img-src", {book, data}},
        {"font-src", {book}},
    });
    return policy;
}

const std::string& development_policy() {
    static const std::string policy = join({
        {"default-src", {self, ipc, ipc_http, dev_server_socket}},
        {"img-src", {self, asset, asset_http, book, book_http, data}},
        {"style-src", {self, unsafe_inline, book, book_http}},
        {"font-src", {self, book, book_http, data}},
        {"script-src", {self, unsafe_inline, unsafe_eval}},
        {"object-src", {none}},
        {"base-uri", {book, book_http}},
        {"form-action", {none}},
    });
    return policy;
}

const std::string& page_policy() {
#ifdef LEKTA_DEV_PAGE
    return development_policy();
#else
    return production_policy();
#endif
}

}  // namespace lekta::webview
