#pragma once

// Strict standard Base64 (RFC 4648, section 4): the standard alphabet, "=" padding to a
// multiple of four, zero unused bits in the last symbol, no white space anywhere. Hand-written
// because the refusals must name the fault exactly:
//   "Invalid symbol {byte}, offset {offset}."       a character outside the alphabet, or an
//                                                   "=" where no padding may stand
//   "Invalid input length: {length}"                a last group of one symbol
//   "Invalid last symbol {byte}, offset {offset}."  unused bits of the last symbol set
//   "Invalid padding"                               a short last group not filled with "="

#include <expected>
#include <string>
#include <string_view>

namespace lekta {

// The decoded bytes; the empty text gives no bytes.
std::expected<std::string, std::string> decode_base64_strict(std::string_view text);

}  // namespace lekta
