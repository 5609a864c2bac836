/*
 * Reduces free text or a path to a piece that can stand in a file name. Text is first made valid
 * UTF-8, then rewritten character by character, trimmed and cut to a byte limit; the stricter
 * variant runs on that result and replaces more characters. Taking an extension is separate and
 * works on the path's bytes as they are.
 */
#include "core/base/file_names.hpp"

#include "core/base/unicode.hpp"

namespace lekta {

namespace {

constexpr std::string_view kUntitled = "Untitled";
constexpr std::size_t kMaxPartBytes = 200;

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Drops the last character (a whole UTF-8 sequence).
void pop_last_character(std::string& text) {
    // Continuation bytes have the form 10xxxxxx, so "é" (C3 A9) loses A9, goes on, loses C3 and
    // stops.
    while (!text.empty()) {
        const unsigned char last = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((last & 0xC0) != 0x80) return;
    }
}

}  // namespace

std::string clean_file_name_part(std::string_view text) {
    const std::string valid = lossy_utf8(text);
    std::string replaced;
    replaced.reserve(valid.size());
    for (std::size_t pos = 0; pos < valid.size();) {
        const std::size_t start = pos;
        // decode_utf8 moves pos past the character, the loop's only step forward; the bytes from
        // start to pos can then be copied unchanged.
        const char32_t c = decode_utf8(valid, pos).value_or(U'\uFFFD');
        if (c == '/' || c == ':' || c == '\\') replaced += '-';
        else if (is_control(c)) replaced += ' ';
        else replaced.append(valid, start, pos - start);
    }
    std::string_view rest = trim_white_space(replaced);
    while (rest.starts_with('.')) rest.remove_prefix(1);
    std::string cleaned(trim_white_space(rest));
    if (cleaned.empty()) return std::string(kUntitled);
    while (cleaned.size() > kMaxPartBytes) pop_last_character(cleaned);
    return cleaned;
}

std::string safe_file_name(std::string_view text) {
    std::string name = clean_file_name_part(text);
    // ASCII bytes never occur inside a multi-byte UTF-8 sequence, so going byte by byte is enough,
    // and the length stays the same.
    for (char& c : name) {
        if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') c = '-';
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (name.empty()) return std::string(kUntitled);
    return name;
}

std::string extension_or_bin(std::string_view path) {
    const auto separator = path.find_last_of("/\\");
    const std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    // Searched after the last separator only, so "a.b/c" gives "bin" and "x.tar.gz" gives "gz".
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "bin";
    const std::string_view extension = name.substr(dot + 1);
    if (extension.empty() || extension.size() > 8) return "bin";
    for (char c : extension) {
        if (!is_ascii_alnum(c)) return "bin";
    }
    return std::string(extension);
}

}  // namespace lekta
