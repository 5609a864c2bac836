/*
 * Turns a parsed JsonValue into C++ values and gives each failure as a reason string. read_record
 * walks an object's members and hands each known one to the reader its field carries, while the
 * readers further down check and convert a single value. The optional, list and narrow integer
 * readers are thin wrappers over three templates, which pass on the reasons of the basic readers.
 * Those reasons hold no position; only read_record notes one, in the RecordPlace a caller may
 * pass.
 */
#include "core/base/json_record.hpp"

#include <limits>

#include "core/base/json_writer.hpp"

namespace lekta {

namespace {

std::string invalid_type(const JsonValue& value, std::string_view expected) {
    return "invalid type: " + unexpected_value_text(value) + ", expected " + std::string(expected);
}

// A whole number within [0, max], with the type's name for the reason.
std::expected<std::uint64_t, std::string> read_unsigned(const JsonValue& value, std::uint64_t max,
                                                        std::string_view type) {
    if (!value.is_whole_number()) return std::unexpected(invalid_type(value, type));
    // Type::Integer holds negative numbers only, so it is out of range whatever its size. For u8,
    // 300 gives "invalid value: integer `300`, expected u8", while 2.5 has already failed above as
    // an invalid type.
    if (value.type == JsonValue::Type::Integer || value.unsigned_ > max)
        return std::unexpected("invalid value: " + unexpected_value_text(value) + ", expected " + std::string(type));
    return value.unsigned_;
}

}  // namespace

ReadResult read_record(const JsonValue& value, std::string_view expecting, std::initializer_list<RecordField> fields,
                       RecordPlace* place) {
    auto fail = [place](const JsonValue& at, std::string reason) -> ReadResult {
        // A nested read_record given the same place fails first and sets the offset, so the outer
        // call must not overwrite it. For the same reason a place that still holds an offset from
        // an earlier read would keep it.
        if (place && !place->offset) place->offset = at.end;
        return std::unexpected(std::move(reason));
    };
    if (!value.is_object()) return fail(value, invalid_type(value, expecting));
    // One flag per entry of `fields`, at the same position.
    std::vector<bool> seen(fields.size(), false);
    for (const JsonMember& member : value.members) {
        std::size_t index = 0;
        for (const RecordField& field : fields) {
            if (field.name == member.name) break;
            ++index;
        }
        // No field matched, so the member is skipped, even when its unknown name is repeated.
        if (index == fields.size()) continue;
        // Checked before the reader runs, so a second value never replaces the first.
        if (seen[index]) return fail(member.value, "duplicate field `" + member.name + "`");
        seen[index] = true;
        // Fields read before a failure have already reached the caller's record, which may
        // therefore be left partly filled.
        if (auto read = (fields.begin() + index)->read(member.value); !read) return fail(member.value, std::move(read.error()));
    }
    std::size_t index = 0;
    for (const RecordField& field : fields) {
        // Runs after all members, so a bad value is reported ahead of a missing field. A member
        // present as null counts as seen; its reader decides whether null is acceptable.
        if (field.required && !seen[index]) return fail(value, "missing field `" + std::string(field.name) + "`");
        ++index;
    }
    return {};
}

std::string unexpected_value_text(const JsonValue& value) {
    switch (value.type) {
        case JsonValue::Type::Null: return "null";
        case JsonValue::Type::Boolean: return std::string("boolean `") + (value.boolean ? "true" : "false") + "`";
        case JsonValue::Type::Integer: return "integer `" + std::to_string(value.integer) + "`";
        case JsonValue::Type::Unsigned: return "integer `" + std::to_string(value.unsigned_) + "`";
        // A whole floating-point number keeps its fraction here, `2.0`, which tells it apart from
        // the integer `2`.
        case JsonValue::Type::Float: return "floating point `" + json_float_text(value.floating) + "`";
        case JsonValue::Type::String: {
            std::string out = "string ";
            append_json_string(out, value.string);
            return out;
        }
        case JsonValue::Type::Array: return "sequence";
        case JsonValue::Type::Object: return "map";
    }
    return "value";
}

std::expected<std::int64_t, std::string> read_i64(const JsonValue& value) {
    if (auto n = value.as_int64()) return *n;
    // A whole number of this type fails only by being too large: 9223372036854775808 is an invalid
    // value, not an invalid type.
    if (value.type == JsonValue::Type::Unsigned)
        return std::unexpected("invalid value: " + unexpected_value_text(value) + ", expected i64");
    return std::unexpected("invalid type: " + unexpected_value_text(value) + ", expected i64");
}

std::expected<std::string, std::string> read_text(const JsonValue& value) {
    if (value.is_string()) return value.string;
    return std::unexpected(invalid_type(value, "a string"));
}

std::expected<bool, std::string> read_bool(const JsonValue& value) {
    if (value.type == JsonValue::Type::Boolean) return value.boolean;
    return std::unexpected(invalid_type(value, "a boolean"));
}

std::expected<std::string, std::string> read_record_text(const JsonValue& value) { return read_text(value); }

namespace {

template <typename T>
using Read = std::expected<T, std::string> (*)(const JsonValue&);

// Null as none, anything else by the reader.
template <typename T>
std::expected<std::optional<T>, std::string> optional_of(const JsonValue& value, Read<T> read) {
    // Null is a success holding an empty optional, not an error.
    if (value.is_null()) return std::optional<T>{};
    auto read_value = read(value);
    if (!read_value) return std::unexpected(std::move(read_value.error()));
    return std::optional<T>(std::move(*read_value));
}

// An array whose every element the reader takes.
template <typename T>
std::expected<std::vector<T>, std::string> list_of(const JsonValue& value, Read<T> read) {
    // Null is refused here too; it does not stand for an empty list.
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.elements.size());
    for (const JsonValue& element : value.elements) {
        auto item = read(element);
        // The first bad element ends the read and drops the list; the reason does not say which
        // element it was.
        if (!item) return std::unexpected(std::move(item.error()));
        out.push_back(std::move(*item));
    }
    return out;
}

// A whole number that fits the unsigned type, named for the reason ("u8").
template <typename T>
std::expected<T, std::string> read_narrow(const JsonValue& value, std::string_view type) {
    auto n = read_unsigned(value, std::numeric_limits<T>::max(), type);
    if (!n) return std::unexpected(std::move(n.error()));
    // The limit passed above makes this cast lossless; unchecked, 300 would become 44 as a u8.
    return static_cast<T>(*n);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_optional_text(const JsonValue& value) {
    return optional_of<std::string>(value, read_text);
}

std::expected<std::vector<std::string>, std::string> read_text_list(const JsonValue& value) {
    return list_of<std::string>(value, read_text);
}

std::expected<std::vector<std::int64_t>, std::string> read_integer_list(const JsonValue& value) {
    return list_of<std::int64_t>(value, read_i64);
}

std::expected<std::optional<bool>, std::string> read_optional_bool(const JsonValue& value) {
    return optional_of<bool>(value, read_bool);
}

std::expected<std::optional<std::int64_t>, std::string> read_optional_i64(const JsonValue& value) {
    return optional_of<std::int64_t>(value, read_i64);
}

std::expected<double, std::string> read_f64(const JsonValue& value) {
    // Integers are converted too, so beyond 2^53 the result may be rounded.
    if (auto n = value.as_double(); n && value.is_number()) return *n;
    return std::unexpected(invalid_type(value, "f64"));
}

std::expected<std::optional<double>, std::string> read_optional_f64(const JsonValue& value) {
    return optional_of<double>(value, read_f64);
}

std::expected<std::uint8_t, std::string> read_u8(const JsonValue& value) { return read_narrow<std::uint8_t>(value, "u8"); }

std::expected<std::optional<std::uint8_t>, std::string> read_optional_u8(const JsonValue& value) {
    // Null gives none, which stays distinct from a stored 0.
    return optional_of<std::uint8_t>(value, read_u8);
}

std::expected<std::uint16_t, std::string> read_u16(const JsonValue& value) { return read_narrow<std::uint16_t>(value, "u16"); }

std::expected<std::uint32_t, std::string> read_u32(const JsonValue& value) { return read_narrow<std::uint32_t>(value, "u32"); }

}  // namespace lekta
