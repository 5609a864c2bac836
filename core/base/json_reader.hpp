#pragma once

// Strict JSON reading on top of nlohmann/json's SAX parser.
//
// The text must hold exactly one JSON value with only JSON white space (space, tab, line feed,
// carriage return) around it; a byte-order mark is refused. The result keeps what the usual
// DOM loses: integers apart from floating-point numbers, object members in text order, and
// the place of every value, so typed readers can name a missing or repeated field together
// with its line and column.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace lekta {

struct JsonMember;

struct JsonValue {
    enum class Type { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

    Type type = Type::Null;
    bool boolean = false;
    std::int64_t integer = 0;    // Type::Integer: a negative whole number
    std::uint64_t unsigned_ = 0;  // Type::Unsigned: a whole number >= 0
    double floating = 0;          // Type::Float: written with a fraction or an exponent
    std::string string;
    std::vector<JsonValue> elements;
    std::vector<JsonMember> members;  // in text order
    // Byte offset just past the value in the text (for messages).
    std::size_t end = 0;

    bool is_null() const { return type == Type::Null; }
    bool is_string() const { return type == Type::String; }
    bool is_array() const { return type == Type::Array; }
    bool is_object() const { return type == Type::Object; }
    bool is_whole_number() const { return type == Type::Integer || type == Type::Unsigned; }
    bool is_number() const { return is_whole_number() || type == Type::Float; }

    // The whole number when it fits; floating-point numbers never count.
    std::optional<std::int64_t> as_int64() const;
    std::optional<std::uint64_t> as_uint64() const;
    // Any number as a floating-point value (an integer is converted).
    std::optional<double> as_double() const;
    // The first member with that name.
    const JsonValue* find(std::string_view name) const;

    // "null", "a boolean", "an integer", "a number", "a string", "an array", "an object".
    std::string type_name() const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

struct JsonReadError {
    std::string message;  // complete, with its place: "... at line 1, column 30"
};

struct JsonReadOptions {
    // Refuse an object that names a member twice (the message names the key).
    bool refuse_duplicate_keys = true;
    // Deeper nesting is refused rather than risking the stack of whoever walks the value.
    std::size_t max_depth = 512;
};

std::expected<JsonValue, JsonReadError> read_json(std::string_view text, JsonReadOptions options = {});

// The same strict reading straight into a nlohmann::json value, for bulk reading where the
// places of values are not needed: integers stay apart from floating-point numbers, a repeated
// member keeps its last value unless refused, and nesting is limited the same way. Failures
// name the problem; parse errors also their line and column.
std::expected<nlohmann::json, JsonReadError> read_json_tree(std::string_view text, JsonReadOptions options = {});

// The place of a byte offset of the text, as " at line L, column C" (1-based).
std::string json_place(std::string_view text, std::size_t offset);

// A typed-reading failure at a value of the text: "{what} at line L, column C".
JsonReadError json_error_at(std::string_view text, std::size_t offset, std::string_view what);

// Typed reading of the values of one text, with messages that name the problem and its place:
//   "invalid type: null, expected a string at line 1, column 14"
//   "missing field `tags` at line 1, column 40", "duplicate field `title` at ..."
class JsonTypedReader {
public:
    template <typename T>
    using Result = std::expected<T, JsonReadError>;

    explicit JsonTypedReader(std::string_view text) : text_(text) {}

    JsonReadError error(const JsonValue& at, std::string_view what) const;
    JsonReadError wrong_type(const JsonValue& value, std::string_view expected) const;
    JsonReadError missing_field(const JsonValue& object, std::string_view name) const;
    JsonReadError duplicate_field(const JsonValue& value, std::string_view name) const;

    Result<std::string> text(const JsonValue& value) const;
    // None for null.
    Result<std::optional<std::string>> optional_text(const JsonValue& value) const;
    // An array whose elements are all strings (null elements refused).
    Result<std::vector<std::string>> texts(const JsonValue& value) const;
    Result<bool> boolean(const JsonValue& value) const;
    // A whole number that fits; a floating-point number is refused.
    Result<std::int64_t> int64(const JsonValue& value) const;
    Result<std::optional<std::int64_t>> optional_int64(const JsonValue& value) const;
    Result<std::uint64_t> uint64(const JsonValue& value) const;
    // Any number; an integer is taken as its floating-point value.
    Result<double> number(const JsonValue& value) const;
    Result<std::optional<double>> optional_number(const JsonValue& value) const;

private:
    std::string_view text_;
};

// nlohmann/json forms of a read value (for code that works with those types).
nlohmann::json to_nlohmann_json(const JsonValue& value);
nlohmann::ordered_json to_ordered_json(const JsonValue& value);

inline CoreError to_core_error(const JsonReadError& error) { return CoreError::json(error.message); }

}  // namespace lekta
