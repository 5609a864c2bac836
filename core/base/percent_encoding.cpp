/*
 * Turns bytes into %XX escapes and back, in one pass over the text per call. Both decoders ask
 * escaped_byte(), whose -1 covers a missing, cut-off or malformed escape alike. The strict one
 * gives up on that answer, the lenient one copies the character through.
 */
#include "core/base/percent_encoding.hpp"

namespace lekta {

namespace {

// The byte an escape at `at` ("%XX") stands for, or -1 when there is none there.
int escaped_byte(std::string_view text, std::size_t at) {
    // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 refuses it before
    // text[2] is read.
    if (text[at] != '%' || at + 2 >= text.size()) return -1;
    const int high = hex_digit_value(text[at + 1]);
    const int low = hex_digit_value(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// For the result to decode back to the same text, `kept` must refuse '%': a kept "%41" would come
// back as "A".
std::string percent_encode(std::string_view text, bool (*kept)(unsigned char)) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (kept(byte)) {
            out += c;
        } else {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> percent_decode_strict(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int byte = escaped_byte(text, i);
        if (byte < 0) return std::nullopt;
        out += static_cast<char>(byte);
        // With the loop's own ++i this passes the whole escape, so decoded bytes are not read
        // again: "%2541" gives "%41", not "A".
        i += 2;
    }
    return out;
}

std::string percent_decode_lenient(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int byte = escaped_byte(text, i);
        // Only one character is passed here, so an escape right after a stray '%' still counts:
        // "%%41" gives "%A".
        if (byte < 0) {
            out += text[i];
            continue;
        }
        out += static_cast<char>(byte);
        i += 2;
    }
    return out;
}

}  // namespace lekta
