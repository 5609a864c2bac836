#include "core/base/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/base/unicode.hpp"

namespace lekta {

namespace {

// True for the bytes a string literal carries as they are: printable ASCII other than `"` and `\`.
constexpr std::array<bool, 256> kPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

void append_decimal(std::string& out, auto value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Runs of plain bytes, nearly the whole of most texts, go out in one append.
        std::size_t end = pos;
        while (end < text.size() && kPlainBytes[static_cast<unsigned char>(text[end])]) ++end;
        if (end > pos) {
            out.append(text, pos, end - pos);
            pos = end;
            if (pos == text.size()) break;
        }
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c >= 0x80) {
            const std::size_t start = pos;
            if (decode_utf8(text, pos)) out.append(text.substr(start, pos - start));
            else out += "\xEF\xBF\xBD";
            continue;
        }
        ++pos;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
    }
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
    out_.append(2 * first_.size(), ' ');
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
        if (pretty_) new_line();
    }
}

void JsonWriter::close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (pretty_ && !empty) new_line();
    out_ += bracket;
}

JsonWriter& JsonWriter::begin_object() {
    before_value();
    out_ += '{';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    close('}');
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    close(']');
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    before_value();
    append_json_string(out_, name);
    out_ += pretty_ ? ": " : ":";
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
