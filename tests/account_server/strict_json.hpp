#pragma once

// Strict reading of request bodies. A client that sends a member too many, too few, of the
// wrong JSON type or twice gets a 400 bad_request, so its fault shows at once.

#include <nlohmann/json.hpp>

#include <expected>
#include <vector>
#include <string>
#include <string_view>

namespace lekta::test_server {

enum class JsonType { String, Boolean, Integer, Array, Object, StringOrNull, Any };

struct Member {
    std::string_view name;
    JsonType type;
    bool required = true;
};

// Parses the text as one JSON value; a key repeated in any object is refused. The error is a
// reason for the log.
std::expected<nlohmann::json, std::string> parse_strict(std::string_view text);

// Parses the text as one JSON object that holds exactly the required members, perhaps the
// optional ones, and nothing else, each of its type.
std::expected<nlohmann::json, std::string> read_object(std::string_view text, const std::vector<Member>& members);

// Checks an already parsed object the same way.
std::expected<void, std::string> check_object(const nlohmann::json& value, const std::vector<Member>& members);

// A JSON integer in the signed 64-bit range, written without fraction or exponent.
bool is_int64(const nlohmann::json& value);

}  // namespace lekta::test_server
