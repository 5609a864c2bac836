/*
 * Decides whether a command request may be served and which command it names. The checks yield a
 * status and a text in place of throwing, so the caller can turn a failure straight into an
 * answer.
 */
#include "webview/ipc_request.hpp"

#include "webview/uri_parts.hpp"

namespace lekta::webview {

std::string_view page_origin() {
#ifdef LEKTA_DEV_PAGE
    return "http://localhost:1420";
#else
    return "lekta://localhost";
#endif
}

WebviewResult<void> check_ipc_request(std::string_view method, std::optional<std::string_view> origin,
                                      std::string_view expected_origin) {
    if (method != "POST") return std::unexpected(WebviewError{405, "commands must be sent with POST"});
    // A missing Origin is refused like a foreign one, and the match is exact, port included.
    if (!origin || *origin != expected_origin)
        return std::unexpected(WebviewError{403, "commands are only served to the page"});
    return {};
}

WebviewResult<std::string> command_name_from_uri(std::string_view uri) {
    auto encoded = path_after(uri, ipc_base);
    if (!encoded || encoded->empty()) return std::unexpected(WebviewError{404, "no command named"});
    auto name = percent_decode(*encoded);
    // Decoding can produce a NUL byte, at which a C string would end early.
    if (!name || name->find('\0') != std::string::npos)
        return std::unexpected(WebviewError{400, "malformed command name"});
    return *name;
}

}  // namespace lekta::webview
