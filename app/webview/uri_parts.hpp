#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lekta::webview {

// Decodes %XX escapes; nullopt when an escape is not two hexadecimal digits. "+" stays "+".
std::optional<std::string> percent_decode(std::string_view text);

// Encodes every byte outside the URI-component set (letters, digits, "-_.!~*'()") as %XX,
// as the page's encodeURIComponent does.
std::string percent_encode_component(std::string_view text);

// The still-encoded path of `uri` after `base` ("ipc://localhost/"), without query or
// fragment; nullopt when the address does not start with `base`.
std::optional<std::string_view> path_after(std::string_view uri, std::string_view base);

// The local path of a file: URI, decoded; nullopt for other schemes, remote hosts or bad escapes.
std::optional<std::string> file_uri_to_path(std::string_view uri);

}  // namespace lekta::webview

namespace lekta::webview {

// The still-encoded path of an address, without query or fragment
// ("book://any/12/a%20b.png?x" -> "/12/a%20b.png"); empty when it has none.
std::string uri_path(std::string_view uri);

}  // namespace lekta::webview
