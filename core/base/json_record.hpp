#pragma once

// Strict reading of JSON records: the objects that commands take as one argument (a filter,
// an edit, book details) and the settings kept in files. Members are read in text order by
// exact name, a known member given twice is refused, a required member that never came is
// missing, unknown members are ignored. The reasons follow the wording of the argument errors
// ("missing field `x`", "invalid type: null, expected a string").

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json_reader.hpp"

namespace lekta {

using ReadResult = std::expected<void, std::string>;

struct RecordField {
    std::string_view name;
    bool required;
    // Reads the member's value into the caller's record; the error is the reason.
    std::function<ReadResult(const JsonValue&)> read;
};

// Where the first problem of a failed read lies, for texts that give its line and column:
// the offset just past the value at fault (the whole object for a missing field). Records
// read inside a member's reader pass the same place on, so the innermost problem is kept.
struct RecordPlace {
    std::optional<std::size_t> offset;
};

// Reads an object with the given fields; `expecting` names it for a value of another type
// ("struct Filter").
ReadResult read_record(const JsonValue& value, std::string_view expecting, std::initializer_list<RecordField> fields,
                       RecordPlace* place = nullptr);

// How the JSON reader names a value it did not expect: "floating point `2.5`", "string \"x\"".
std::string unexpected_value_text(const JsonValue& value);

// Value readers for record members; each gives the reason on failure.
std::expected<std::string, std::string> read_text(const JsonValue& value);
std::expected<bool, std::string> read_bool(const JsonValue& value);
// A signed 64-bit whole number.
std::expected<std::int64_t, std::string> read_i64(const JsonValue& value);
std::expected<std::string, std::string> read_record_text(const JsonValue& value);
std::expected<std::optional<std::string>, std::string> read_optional_text(const JsonValue& value);
std::expected<std::vector<std::string>, std::string> read_text_list(const JsonValue& value);
std::expected<std::vector<std::int64_t>, std::string> read_integer_list(const JsonValue& value);
std::expected<std::optional<bool>, std::string> read_optional_bool(const JsonValue& value);
std::expected<std::optional<std::int64_t>, std::string> read_optional_i64(const JsonValue& value);
// Any JSON number; an integer is taken as its floating-point value.
std::expected<double, std::string> read_f64(const JsonValue& value);
std::expected<std::optional<double>, std::string> read_optional_f64(const JsonValue& value);
// Whole numbers only, within the type's range.
std::expected<std::uint8_t, std::string> read_u8(const JsonValue& value);
std::expected<std::optional<std::uint8_t>, std::string> read_optional_u8(const JsonValue& value);
std::expected<std::uint16_t, std::string> read_u16(const JsonValue& value);
std::expected<std::uint32_t, std::string> read_u32(const JsonValue& value);

// Stores a read value into `target`, passing an error on.
template <typename T, typename U>
ReadResult store(std::expected<U, std::string> read, T& target) {
    if (!read) return std::unexpected(std::move(read.error()));
    target = std::move(*read);
    return {};
}

}  // namespace lekta
