#include "core/base/json_writer.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/unicode.hpp"

namespace lekta {

namespace {

// A string literal carries printable ASCII other than `"` and `\` as it is; those are its plain
// bytes. Texts are scanned for the first byte that is not plain sixteen or eight bytes at a time.

// Eight bytes from p as a word whose lowest byte is the first in memory.
inline std::uint64_t load_word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    return word;
}

// The 1 to 7 bytes from p in a word as load_word reads it, the bytes beyond them plain.
inline std::uint64_t load_short_word(const char* p, std::size_t size) {
    constexpr std::uint64_t plain_filler = 0x6161616161616161;  // "aaaaaaaa"
    std::uint64_t word;
    if (size >= 4) {
        // Two reads of four bytes, overlapping when there are fewer than eight.
        std::uint32_t low, high;
        std::memcpy(&low, p, sizeof low);
        std::memcpy(&high, p + size - 4, sizeof high);
        if constexpr (std::endian::native == std::endian::big) {
            low = std::byteswap(low);
            high = std::byteswap(high);
        }
        word = low | std::uint64_t{high} << (8 * (size - 4));
    } else {
        const auto byte = [p](std::size_t i) -> std::uint64_t { return static_cast<unsigned char>(p[i]); };
        word = byte(0) | byte(size / 2) << (8 * (size / 2)) | byte(size - 1) << (8 * (size - 1));
    }
    return word | plain_filler << (8 * size);
}

// The high bit of every byte of a word that is not plain. Above the lowest such byte a flag
// may also stand on a plain byte (a borrow carries upwards), so only the lowest flag is exact.
constexpr std::uint64_t special_bytes(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const auto zero_bytes = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    // A byte below 0x20 borrows into its own high bit; one from 0x80 up has it set already.
    const std::uint64_t control_or_high = ((word - 0x20 * ones) & ~word) | word;
    return (control_or_high & highs) | zero_bytes(word ^ ('"' * ones)) | zero_bytes(word ^ ('\\' * ones));
}

// The index of the first byte that special_bytes flags.
std::size_t first_special(std::uint64_t special) { return static_cast<std::size_t>(std::countr_zero(special)) / 8; }

// The first byte from p on that is not plain, or end.
const char* skip_plain(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Compared as signed, the bytes from 0x80 up are negative and so fall below 0x20 too.
        const __m128i special = _mm_or_si128(_mm_cmplt_epi8(bytes, space),
                                             _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special)))
            return p + std::countr_zero(mask);
        p += 16;
    }
#endif
    for (; end - p >= 8; p += 8) {
        if (const std::uint64_t special = special_bytes(load_word(p))) return p + first_special(special);
    }
    if (p == end) return end;
    const std::uint64_t special = special_bytes(load_short_word(p, static_cast<std::size_t>(end - p)));
    return special ? p + first_special(special) : end;
}

// Whether every byte of the text is plain. Texts of up to sixteen bytes, most names and many
// values, are read as one or two words, without a loop.
inline bool all_plain(std::string_view text) {
    const char* const p = text.data();
    const std::size_t size = text.size();
    if (size > 16) return skip_plain(p, p + size) == p + size;
    if (size >= 8) return (special_bytes(load_word(p)) | special_bytes(load_word(p + size - 8))) == 0;
    return size == 0 || special_bytes(load_short_word(p, size)) == 0;
}

// Appends `size` bytes that `write` puts at the pointer it is given, making room once.
template <typename Write>
void append_written(std::string& out, std::size_t size, Write write) {
    const std::size_t old = out.size();
#if defined(__cpp_lib_string_resize_and_overwrite)
    // The size handed to the operation may be the grown capacity, so the new length is ours.
    out.resize_and_overwrite(old + size, [&](char* data, std::size_t) {
        write(data + old);
        return old + size;
    });
#else
    out.resize(old + size);
    write(out.data() + old);
#endif
}

// Copies the bytes to `to` and gives the end of the copy. Most texts and names are short, and
// copies of a fixed size, overlapping when the length is in between, spare them a call.
inline char* copy_bytes(char* to, std::string_view bytes) {
    const char* from = bytes.data();
    const std::size_t size = bytes.size();
    if (size > 16) {
        std::memcpy(to, from, size);
    } else if (size >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size > 0) {
        to[0] = from[0];
        to[size / 2] = from[size / 2];
        to[size - 1] = from[size - 1];
    }
    return to + size;
}

// Appends `"text"` for a text without any byte to escape.
void append_plain_string(std::string& out, std::string_view text) {
    append_written(out, text.size() + 2, [text](char* p) {
        *p = '"';
        *copy_bytes(p + 1, text) = '"';
    });
}

// The escape of a byte below 0x80 that is not plain, in `escape`; gives its length.
std::size_t ascii_escape(unsigned char c, char (&escape)[6]) {
    static constexpr char hex[] = "0123456789abcdef";
    escape[0] = '\\';
    switch (c) {
        case '"': escape[1] = '"'; return 2;
        case '\\': escape[1] = '\\'; return 2;
        case '\b': escape[1] = 'b'; return 2;
        case '\t': escape[1] = 't'; return 2;
        case '\n': escape[1] = 'n'; return 2;
        case '\f': escape[1] = 'f'; return 2;
        case '\r': escape[1] = 'r'; return 2;
        default:
            std::memcpy(escape + 1, "u00", 3);
            escape[4] = hex[c >> 4];
            escape[5] = hex[c & 0xF];
            return 6;
    }
}

void append_decimal(std::string& out, auto value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    if (all_plain(text)) {
        append_plain_string(out, text);
        return;
    }
    const char* p = skip_plain(begin, end);
    // Bytes that go out as they are, plain ASCII and well-formed UTF-8 alike, gather from
    // `copied` up to `p` and go out in one append before each escape or replacement.
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    const char* copied = begin;
    while (p != end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            std::size_t pos = static_cast<std::size_t>(p - begin);
            const bool valid = decode_utf8(text, pos).has_value();
            const char* const next = begin + pos;
            if (!valid) {
                out.append(copied, p);
                out += "\xEF\xBF\xBD";
                copied = next;
            }
            p = next;
        } else {
            out.append(copied, p);
            char escape[6];
            out.append(escape, ascii_escape(c, escape));
            copied = ++p;
        }
        p = skip_plain(p, end);
    }
    out.append(copied, end);
    out += '"';
}

std::string float_text(double value, const FloatLayout& layout) {
    if (!std::isfinite(value)) return "null";
    // The shortest round-trip digits come from to_chars in scientific form, "d.ddde±XX";
    // they are then laid out in decimal or scientific notation.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const bool negative = sci.front() == '-';
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (c != '.') digits += c;
    }
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());

    std::string out = negative ? "-" : "";
    if (exponent >= layout.plain_from && exponent <= layout.plain_to) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const std::size_t integer_digits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= integer_digits) {
                out += digits;
                out.append(integer_digits - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, integer_digits);
                out += '.';
                out += digits.substr(integer_digits);
            }
        }
    } else {
        out += digits.front();
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (layout.signed_two_digit_exponent) {
            out += exponent < 0 ? "e-" : "e+";
            if (magnitude < 10) out += '0';
        } else {
            out += exponent < 0 ? "e-" : "e";
        }
        out += std::to_string(magnitude);
    }
    return out;
}

std::string json_float_text(double value) {
    return float_text(value, FloatLayout{.plain_from = -4, .plain_to = 15, .signed_two_digit_exponent = true});
}

void JsonWriter::new_line() {
    out_ += '\n';
    out_.append(2 * depth_, ' ');
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (depth_ > 0) {
        if (!empty_) out_ += ',';
        empty_ = false;
        if (pretty_) new_line();
    }
}

void JsonWriter::open(char bracket) {
    before_value();
    out_ += bracket;
    ++depth_;
    empty_ = true;
}

void JsonWriter::close(char bracket) {
    const bool empty = empty_;
    --depth_;
    // The enclosing container got its first element when this one was opened.
    empty_ = false;
    if (pretty_ && !empty) new_line();
    out_ += bracket;
}

JsonWriter& JsonWriter::begin_object() {
    open('{');
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    close('}');
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    open('[');
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    close(']');
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    if (pretty_ || after_key_ || !all_plain(name)) {
        before_value();
        append_json_string(out_, name);
        out_ += pretty_ ? ": " : ":";
        after_key_ = true;
        return *this;
    }
    // Compact with a name that needs no escape, nearly every key: the separator, the quoted
    // name and the colon go out in one write.
    const bool comma = depth_ > 0 && !empty_;
    if (depth_ > 0) empty_ = false;
    append_written(out_, name.size() + 3 + comma, [name, comma](char* p) {
        if (comma) *p++ = ',';
        *p = '"';
        p = copy_bytes(p + 1, name);
        p[0] = '"';
        p[1] = ':';
    });
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
    return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
    before_value();
    append_decimal(out_, value);
    return *this;
}

JsonWriter& JsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    append_decimal(out_, value);
    return *this;
}

JsonWriter& JsonWriter::number(double value) {
    before_value();
    out_ += json_float_text(value);
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    before_value();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
    before_value();
    out_ += json;
    return *this;
}

JsonWriter& JsonWriter::optional_string(const std::optional<std::string>& text) {
    return text ? string(*text) : null();
}

JsonWriter& JsonWriter::optional_integer(std::optional<std::int64_t> value) {
    return value ? integer(*value) : null();
}

JsonWriter& JsonWriter::optional_number(std::optional<double> value) {
    return value ? number(*value) : null();
}

JsonWriter& JsonWriter::string_array(std::span<const std::string> texts) {
    begin_array();
    for (const auto& text : texts) string(text);
    return end_array();
}

JsonWriter& JsonWriter::integer_array(std::span<const std::int64_t> values) {
    begin_array();
    for (auto value : values) integer(value);
    return end_array();
}

}  // namespace lekta
