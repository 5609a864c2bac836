#pragma once

// The one JSON writer of the program, for stored JSON texts and for answers to the page.
// It writes compactly (no space, no line break), members in the order they are given,
// strings with the standard escapes, and numbers in one fixed form:
//   - strings: `"` and `\` escaped, U+0008/09/0A/0C/0D as \b \t \n \f \r, every other
//     character below U+0020 as \u00XX (lower-case hex), everything else written directly
//     in UTF-8; invalid UTF-8 becomes U+FFFD (one per maximal invalid subsequence);
//   - floating-point numbers: the shortest decimal form that reads back as the same value;
//     a whole number keeps a fractional zero (2.0); decimal notation from 1e-4 up to below
//     1e16, scientific notation outside it with a signed exponent of at least two digits
//     (1e+16, 1.5e-07); a number that is not finite is written as null;
//   - integers in plain decimal.
// Writing never fails.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lekta {

// Appends a JSON string literal for the text.
void append_json_string(std::string& out, std::string_view text);
// The text of a finite floating-point number as described above; "null" when not finite.
std::string json_float_text(double value);

// Where a number is written in plain notation (by the decimal exponent of its first
// significant digit) and how its exponent is written otherwise.
struct FloatLayout {
    int plain_from;
    int plain_to;
    // "e+16", "e-07" when true; "e16", "e-7" when false.
    bool signed_two_digit_exponent;
};
// The shortest decimal digits that read back as the same value, laid out as asked;
// "null" when not finite.
std::string float_text(double value, const FloatLayout& layout);

class JsonWriter {
public:
    // Compact by default. The pretty form puts one member or element per line, indented by two
    // spaces per level, with ": " after a key; empty objects and arrays stay "{}" and "[]", and
    // no line break follows the last closing bracket.
    enum class Style { compact, pretty };
    JsonWriter() = default;
    explicit JsonWriter(Style style) : pretty_(style == Style::pretty) {}
    // A writer whose buffer has room for that many bytes from the start.
    explicit JsonWriter(std::size_t capacity) { out_.reserve(capacity); }

    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();

    // The name of the next member of the enclosing object.
    JsonWriter& key(std::string_view name);

    JsonWriter& string(std::string_view text);
    JsonWriter& integer(std::int64_t value);
    JsonWriter& unsigned_integer(std::uint64_t value);
    JsonWriter& number(double value);
    JsonWriter& boolean(bool value);
    JsonWriter& null();
    // A value that is already JSON text, written as it is.
    JsonWriter& raw(std::string_view json);

    JsonWriter& optional_string(const std::optional<std::string>& text);
    JsonWriter& optional_integer(std::optional<std::int64_t> value);
    JsonWriter& optional_number(std::optional<double> value);
    JsonWriter& string_array(std::span<const std::string> texts);
    JsonWriter& integer_array(std::span<const std::int64_t> values);

    // A nlohmann/json value in this writer's forms; members in the value's own order
    // (sorted for nlohmann::json, insertion order for nlohmann::ordered_json).
    template <typename BasicJson>
    JsonWriter& json(const BasicJson& value);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void open(char bracket);
    void close(char bracket);
    void new_line();

    std::string out_;
    // How many objects and arrays are open, and whether the innermost has no element yet.
    // Every enclosing one has one already: the one opened inside it.
    std::size_t depth_ = 0;
    bool empty_ = false;
    bool after_key_ = false;
    bool pretty_ = false;
};

template <typename BasicJson>
JsonWriter& JsonWriter::json(const BasicJson& value) {
    using Type = nlohmann::detail::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded: return null();
        case Type::boolean: return boolean(value.template get<bool>());
        case Type::number_integer: return integer(value.template get<std::int64_t>());
        case Type::number_unsigned: return unsigned_integer(value.template get<std::uint64_t>());
        case Type::number_float: return number(value.template get<double>());
        case Type::string: return string(value.template get_ref<const std::string&>());
        case Type::array:
            begin_array();
            for (const auto& element : value) json(element);
            return end_array();
        case Type::object:
            begin_object();
            for (const auto& item : value.items()) {
                key(item.key());
                json(item.value());
            }
            return end_object();
        case Type::binary: return null();
    }
    return null();
}

}  // namespace lekta
