#pragma once

// Standard Base64 with padding, for bytes that travel in the control routes' JSON.

#include <optional>
#include <string>
#include <string_view>

namespace lekta::test_server {

std::string encode_base64(std::string_view bytes);

// None when the text is not Base64.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace lekta::test_server
