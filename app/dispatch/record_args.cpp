/*
 * Turns parsed JSON values into typed C++ values, or into a reason that says what was found and
 * what was expected. read_record walks an object and gives each known member to its field's
 * reader, and the smaller readers serve as such readers or for single arguments. The optional
 * forms map null to none and leave the rest to their plain form. Reasons name no command or
 * argument; callers add that.
 */
#include "app/dispatch/record_args.hpp"

#include <limits>

#include "app/dispatch/command_args.hpp"

namespace lekta::app {

namespace {

std::string invalid_type(const JsonValue& value, std::string_view expected) {
    return "invalid type: " + unexpected_value_text(value) + ", expected " + std::string(expected);
}

// A whole number within [0, max], with the type's name for the reason.
std::expected<std::uint64_t, std::string> read_unsigned(const JsonValue& value, std::uint64_t max,
                                                        std::string_view type) {
    // Two kinds of refusal: a value that is not a whole number has the wrong type, while one
    // outside the range has the wrong value. For u8 the maximum is 255, so 255 passes and 256
    // gives "invalid value". The Integer type is refused before unsigned_ is read, as the number
    // is taken from that field alone.
    if (!value.is_whole_number()) return std::unexpected(invalid_type(value, type));
    if (value.type == JsonValue::Type::Integer || value.unsigned_ > max)
        return std::unexpected("invalid value: " + unexpected_value_text(value) + ", expected " + std::string(type));
    return value.unsigned_;
}

}  // namespace

// Readers run in the order the members stand in the JSON, not the order of `fields`, and the first
// failure stops the walk. Readers of earlier members have run by then, so a caller should not use
// what they stored after an error. Missing fields are looked for only at the end, so a bad value
// is reported ahead of a missing field.
ReadResult read_record(const JsonValue& value, std::string_view expecting, std::initializer_list<RecordField> fields) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, expecting));
    std::vector<bool> seen(fields.size(), false);
    for (const JsonMember& member : value.members) {
        std::size_t index = 0;
        for (const RecordField& field : fields) {
            if (field.name == member.name) break;
            ++index;
        }
        // The index ran past the last field, so the member is unknown and is skipped, even if it
        // is repeated.
        if (index == fields.size()) continue;
        // Unlike command arguments, where the last of a repeated key counts, a record refuses the
        // second one before its reader runs.
        if (seen[index]) return std::unexpected("duplicate field `" + member.name + "`");
        seen[index] = true;
        if (auto read = (fields.begin() + index)->read(member.value); !read) return read;
    }
    std::size_t index = 0;
    for (const RecordField& field : fields) {
        // A required field given as null has been seen and passes here; whether null is acceptable
        // is up to its reader.
        if (field.required && !seen[index]) return std::unexpected("missing field `" + std::string(field.name) + "`");
        ++index;
    }
    return {};
}

std::expected<std::string, std::string> read_record_text(const JsonValue& value) {
    if (value.is_string()) return value.string;
    return std::unexpected(invalid_type(value, "a string"));
}

std::expected<std::optional<std::string>, std::string> read_optional_text(const JsonValue& value) {
    if (value.is_null()) return std::optional<std::string>{};
    auto text = read_record_text(value);
    if (!text) return std::unexpected(text.error());
    return std::optional(std::move(*text));
}

std::expected<std::vector<std::string>, std::string> read_text_list(const JsonValue& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value.elements.size());
    // The first element that is not a string fails the whole list, and the reason does not say
    // which position it had. An empty array gives an empty list.
    for (const JsonValue& element : value.elements) {
        auto text = read_record_text(element);
        if (!text) return std::unexpected(text.error());
        out.push_back(std::move(*text));
    }
    return out;
}

std::expected<std::vector<std::int64_t>, std::string> read_integer_list(const JsonValue& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<std::int64_t> out;
    out.reserve(value.elements.size());
    for (const JsonValue& element : value.elements) {
        auto n = read_i64(element);
        if (!n) return std::unexpected(n.error());
        out.push_back(*n);
    }
    return out;
}

std::expected<std::optional<bool>, std::string> read_optional_bool(const JsonValue& value) {
    if (value.is_null()) return std::optional<bool>{};
    auto b = read_bool(value);
    if (!b) return std::unexpected(b.error());
    return std::optional(*b);
}

std::expected<std::optional<std::int64_t>, std::string> read_optional_i64(const JsonValue& value) {
    if (value.is_null()) return std::optional<std::int64_t>{};
    auto n = read_i64(value);
    if (!n) return std::unexpected(n.error());
    return std::optional(*n);
}

std::expected<double, std::string> read_f64(const JsonValue& value) {
    // Both tests are needed: a value must convert to double and also be a JSON number, so nothing
    // else that might convert is taken.
    if (auto n = value.as_double(); n && value.is_number()) return *n;
    return std::unexpected(invalid_type(value, "f64"));
}

std::expected<std::optional<double>, std::string> read_optional_f64(const JsonValue& value) {
    if (value.is_null()) return std::optional<double>{};
    auto n = read_f64(value);
    if (!n) return std::unexpected(n.error());
    return std::optional(*n);
}

std::expected<std::uint8_t, std::string> read_u8(const JsonValue& value) {
    auto n = read_unsigned(value, std::numeric_limits<std::uint8_t>::max(), "u8");
    if (!n) return std::unexpected(n.error());
    // The cast loses nothing, since read_unsigned has already held the number to 255 or less.
    return static_cast<std::uint8_t>(*n);
}

std::expected<std::optional<std::uint8_t>, std::string> read_optional_u8(const JsonValue& value) {
    if (value.is_null()) return std::optional<std::uint8_t>{};
    auto n = read_u8(value);
    if (!n) return std::unexpected(n.error());
    return std::optional(*n);
}

std::expected<std::uint32_t, std::string> read_u32(const JsonValue& value) {
    auto n = read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) return std::unexpected(n.error());
    return static_cast<std::uint32_t>(*n);
}

}  // namespace lekta::app
