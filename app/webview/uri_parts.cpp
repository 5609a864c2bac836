/*
 * Takes addresses apart and converts percent escapes, working on bytes without checking that they
 * form valid UTF-8. The path functions first cut off the query and fragment; only the file:
 * variant goes on to decode, since an escaped "?" or "#" belongs to the name and must not end the
 * path. Malformed input gives an empty result rather than a partial one.
 */
#include "webview/uri_parts.hpp"

#include <array>

namespace lekta::webview {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_component_safe(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')':
        return true;
    default:
        return false;
    }
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool starts_with_ascii_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2 and fails at 0 + 2 >= 2, while
        // "%41" passes.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hex_value(text[i + 1]);
        int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, the byte "/".
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string percent_encode_component(std::string_view text) {
    static constexpr std::array<char, 16> digits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                    '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // A plain char may be signed, and a byte such as 0xC3 would then give a negative index
        // into `digits`. As unsigned it splits into 12 and 3, written "%C3".
        auto c = static_cast<unsigned char>(ch);
        if (is_component_safe(c)) {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

std::optional<std::string_view> path_after(std::string_view uri, std::string_view base) {
    if (!uri.starts_with(base)) return std::nullopt;
    std::string_view rest = uri.substr(base.size());
    if (auto end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
    // The result is a view into `uri`, so it is valid only as long as the caller's text is.
    return rest;
}

std::optional<std::string> file_uri_to_path(std::string_view uri) {
    if (!starts_with_ascii_case(uri, "file://")) return std::nullopt;
    std::string_view rest = uri.substr(7);
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    std::string_view path = rest.substr(slash);
    if (auto end = path.find_first_of("?#"); end != std::string_view::npos) path = path.substr(0, end);
    auto decoded = percent_decode(path);
    // An escaped "%00" would end the path early once it is passed on as a C string.
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    return decoded;
}

}  // namespace lekta::webview

namespace lekta::webview {

std::string uri_path(std::string_view uri) {
    std::size_t scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) return {};
    std::string_view rest = uri.substr(scheme_end + 3);
    std::size_t slash = rest.find_first_of("/?#");
    if (slash == std::string_view::npos || rest[slash] != '/') return {};
    rest = rest.substr(slash);
    if (auto end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
    return std::string(rest);
}

}  // namespace lekta::webview
