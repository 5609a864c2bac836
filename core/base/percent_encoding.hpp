#pragma once

// %XX escapes of bytes in URIs, header parameters and names sent in headers.

#include <optional>
#include <string>
#include <string_view>

namespace lekta {

// The value of one hexadecimal digit (either case), or -1.
int hex_digit_value(char c);

// Writes every byte for which `kept` is false as %XX with upper-case digits.
std::string percent_encode(std::string_view text, bool (*kept)(unsigned char));

// Decodes %XX escapes; nullopt when an escape is not two hexadecimal digits. "+" stays "+".
std::optional<std::string> percent_decode_strict(std::string_view text);

// Decodes %XX escapes and keeps a "%" that does not start one as it stands.
std::string percent_decode_lenient(std::string_view text);

}  // namespace lekta
