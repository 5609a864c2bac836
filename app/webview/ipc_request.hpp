#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webview/error.hpp"

namespace lekta::webview {

// The origin the page is served from ("lekta://localhost", or the development server's).
std::string_view page_origin();

// Base of every command address: a command is POSTed to "ipc://localhost/<name>".
inline constexpr std::string_view ipc_base = "ipc://localhost/";

// Whether a request to the ipc: scheme may be served: only POST, only from the page's origin.
WebviewResult<void> check_ipc_request(std::string_view method, std::optional<std::string_view> origin,
                                      std::string_view expected_origin);

// The command name a request address carries, decoded; 404 when the address has none.
WebviewResult<std::string> command_name_from_uri(std::string_view uri);

}  // namespace lekta::webview
