/*
 * Decodes Base64 in one pass over the text, gathering six bits per symbol and writing three bytes
 * after every fourth symbol. Once an "=" is seen the loop only counts padding; a short last group
 * is judged and written after the loop. The first fault ends the call, and bytes decoded before it
 * are not returned.
 */
#include "core/base/base64_strict.hpp"

namespace lekta {

namespace {

int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string invalid_symbol(unsigned char byte, std::size_t offset) {
    return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::expected<std::string, std::string> decode_base64_strict(std::string_view text) {
    std::string out;
    // An upper bound: five symbols reserve 6 bytes, and "QQ==" reserves 3 but yields 1.
    out.reserve((text.size() + 3) / 4 * 3);
    std::uint32_t group = 0;       // the bits of the current group's symbols
    std::size_t in_group = 0;      // symbols in the current group
    std::size_t padding = 0;       // "=" seen so far
    std::size_t first_padding = 0;  // offset of the first "="
    unsigned char last_symbol = 0;
    std::size_t last_offset = 0;

    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The refusal names the first "=" and not the current character: "QQ=A" gives symbol 61,
        // offset 2.
        if (padding > 0) {
            // Only the "=" that the last group still needs may follow the first one.
            if (c != '=' || in_group + padding >= 4) return std::unexpected(invalid_symbol('=', first_padding));
            ++padding;
            continue;
        }
        if (c == '=') {
            // One symbol holds six bits, less than a byte, so padding needs two before it. The
            // count is 0 after a full group, so the "=" in "QUJD=" is refused here too.
            if (in_group < 2) return std::unexpected(invalid_symbol(c, i));
            first_padding = i;
            padding = 1;
            continue;
        }
        const int value = symbol_value(c);
        if (value < 0) return std::unexpected(invalid_symbol(c, i));
        group = (group << 6) | static_cast<std::uint32_t>(value);
        last_symbol = c;
        last_offset = i;
        if (++in_group == 4) {
            out += static_cast<char>((group >> 16) & 0xFF);
            out += static_cast<char>((group >> 8) & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
            in_group = 0;
        }
    }
    if (in_group == 0) return out;
    if (in_group == 1) return std::unexpected("Invalid input length: " + std::to_string(text.size()));
    if (in_group + padding != 4) return std::unexpected(std::string("Invalid padding"));
    // Two symbols carry one byte and four unused bits; three carry two bytes and two.
    const std::uint32_t unused_mask = in_group == 2 ? 0xF : 0x3;
    // "QR==" gathers 1041, whose low four bits are 1, and is refused; "QQ==" gathers 1040 and
    // passes.
    if (group & unused_mask) return std::unexpected("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                                                    std::to_string(last_offset) + ".");
    // For "QQ==", 1040 >> 4 is 65, "A". For "QUI=", 66824 shifted by 10 and by 2 gives the bytes
    // 65 and 66, "AB".
    if (in_group == 2) {
        out += static_cast<char>((group >> 4) & 0xFF);
    } else {
        out += static_cast<char>((group >> 10) & 0xFF);
        out += static_cast<char>((group >> 2) & 0xFF);
    }
    return out;
}

}  // namespace lekta
