#include "core/base/unicode.hpp"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <climits>

namespace lekta {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    // Allowed range of the second byte, and the number of continuation bytes, by lead byte
    // (the well-formed sequences of the Unicode standard, table 3-7).
    unsigned char low = 0x80, high = 0xBF;
    int continuation = 0;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++pos;
        return std::nullopt;
    }
    std::size_t i = pos + 1;
    for (int n = 0; n < continuation; ++n, ++i) {
        if (i >= text.size()) {
            pos = i;
            return std::nullopt;
        }
        const unsigned char b = byte(i);
        const unsigned char lo = n == 0 ? low : 0x80;
        const unsigned char hi = n == 0 ? high : 0xBF;
        if (b < lo || b > hi) {
            pos = i;
            return std::nullopt;
        }
        value = (value << 6) | (b & 0x3F);
    }
    pos = i;
    return value;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!decode_utf8(text, pos)) return false;
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        if (decode_utf8(bytes, pos)) out.append(bytes.substr(start, pos - start));
        else out += "\xEF\xBF\xBD";
    }
    return out;
}

std::string_view trim_white_space_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        const auto c = decode_utf8(text, next);
        if (!c || !is_white_space(*c)) break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_white_space_end(std::string_view text) {
    // Walk forward (UTF-8 cannot be decoded backwards safely when invalid) and remember where
    // the last character that is not white space ends.
    std::size_t pos = 0, end = 0;
    while (pos < text.size()) {
        const auto c = decode_utf8(text, pos);
        if (!c || !is_white_space(*c)) end = pos;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    return trim_white_space_end(trim_white_space_start(text));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0, word_start = 0;
    bool in_word = false;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const auto c = decode_utf8(text, pos);
        const bool space = c && is_white_space(*c);
        if (space && in_word) {
            words.push_back(text.substr(word_start, start - word_start));
            in_word = false;
        } else if (!space && !in_word) {
            word_start = start;
            in_word = true;
        }
    }
    if (in_word) words.push_back(text.substr(word_start));
    return words;
}

namespace {

// ICU's C interface throughout (its C++ classes would tie every program that links this to
// ICU's class data at start): UTF-16 in std::u16string, each call sized by what ICU asks for.

// Runs an ICU call that writes up to `capacity` units into `out` and gives the length it needs,
// once more with the room it asked for when the first did not fit. Empty on any other failure.
template <typename Out, typename Call>
std::optional<Out> filled(std::size_t capacity, Call call) {
    Out out(capacity, {});
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = call(out.data(), static_cast<int32_t>(out.size()), status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && length > 0) {
            out.assign(static_cast<std::size_t>(length), {});
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

// The text in UTF-16, invalid UTF-8 as U+FFFD one for each that lossy_utf8 writes (ICU's own
// substitution would count them differently). Empty for a text ICU cannot hold.
std::optional<std::u16string> to_utf16(std::string_view text) {
    const std::string valid = is_valid_utf8(text) ? std::string(text) : lossy_utf8(text);
    if (valid.size() > INT32_MAX) return std::nullopt;
    // UTF-16 never needs more units than UTF-8 has bytes.
    return filled<std::u16string>(valid.size(), [&](char16_t* out, int32_t capacity, UErrorCode& status) {
        int32_t length = 0;
        u_strFromUTF8(out, capacity, &length, valid.data(), static_cast<int32_t>(valid.size()), &status);
        return length;
    });
}

std::string to_utf8(const std::u16string& text) {
    // Up to three bytes a unit (four for a surrogate pair of two).
    auto utf8 = filled<std::string>(text.size() * 3, [&](char* out, int32_t capacity, UErrorCode& status) {
        int32_t length = 0;
        u_strToUTF8(out, capacity, &length, text.data(), static_cast<int32_t>(text.size()), &status);
        return length;
    });
    return utf8 ? std::move(*utf8) : std::string();
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    const auto source = to_utf16(text);
    if (!source) return lossy_utf8(text);
    // The root locale's rules (""), whatever the process locale.
    const auto lower = filled<std::u16string>(source->size(), [&](char16_t* out, int32_t capacity, UErrorCode& status) {
        return u_strToLower(out, capacity, source->data(), static_cast<int32_t>(source->size()), "", &status);
    });
    return to_utf8(lower ? *lower : *source);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string nfc(std::string_view text) {
    const auto source = to_utf16(text);
    if (!source) return lossy_utf8(text);
    UErrorCode instance_status = U_ZERO_ERROR;
    const UNormalizer2* normalizer = unorm2_getNFCInstance(&instance_status);
    if (U_FAILURE(instance_status)) return to_utf8(*source);
    const auto composed = filled<std::u16string>(source->size(), [&](char16_t* out, int32_t capacity, UErrorCode& status) {
        return unorm2_normalize(normalizer, source->data(), static_cast<int32_t>(source->size()), out, capacity, &status);
    });
    return to_utf8(composed ? *composed : *source);
}

std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t pos = 0;
    if (!path.empty() && path.front() == '/') {
        components.push_back(path.substr(0, 1));
        pos = 1;
    }
    bool first = components.empty();
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(pos, end - pos);
        if (!part.empty() && !(part == "." && !first)) components.push_back(part);
        first = false;
        pos = end + 1;
    }
    return components;
}

std::string path_text(std::string_view native_path) { return lossy_utf8(native_path); }

}  // namespace lekta
