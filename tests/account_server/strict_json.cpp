/*
 * Reads a body in two stages: parse_strict turns the text into a value while watching for repeated
 * keys, and check_object then compares that value with the member list. read_object runs both and
 * hands on the first error. Parser exceptions are caught here, so callers get failures as text in
 * the expected.
 */
#include "strict_json.hpp"

#include <limits>
#include <set>
#include <vector>

namespace lekta::test_server {

bool is_int64(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return true;
    return value.is_number_unsigned() &&
           value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

namespace {

bool has_type(const nlohmann::json& value, JsonType type) {
    switch (type) {
        case JsonType::String: return value.is_string();
        case JsonType::Boolean: return value.is_boolean();
        case JsonType::Integer: return is_int64(value);
        case JsonType::Array: return value.is_array();
        case JsonType::Object: return value.is_object();
        case JsonType::StringOrNull: return value.is_string() || value.is_null();
        case JsonType::Any: return true;
    }
    return false;
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_strict(std::string_view text) {
    // One set of keys for each object still open, the innermost last. So {"a":{"a":1}} is
    // accepted, while {"a":1,"a":2} is not.
    std::vector<std::set<std::string>> keys;
    std::string repeated;
    const auto callback = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        switch (event) {
            case nlohmann::json::parse_event_t::object_start: keys.emplace_back(); break;
            case nlohmann::json::parse_event_t::object_end: keys.pop_back(); break;
            case nlohmann::json::parse_event_t::key:
                // Only the first repeated key is kept for the message.
                if (!keys.back().insert(parsed.get<std::string>()).second && repeated.empty())
                    repeated = parsed.get<std::string>();
                break;
            default: break;
        }
        // Returning false would drop the value from the result.
        return true;
    };
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text.begin(), text.end(), callback);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(std::string("not JSON: ") + error.what());
    }
    // The parser alone would accept a repeated key without complaint. As this comes after parsing,
    // a syntax error is reported first.
    if (!repeated.empty()) return std::unexpected("the member " + repeated + " is given twice");
    return value;
}

std::expected<void, std::string> check_object(const nlohmann::json& value, const std::vector<Member>& members) {
    if (!value.is_object()) return std::unexpected("the body is not a JSON object");
    // The first pass finds missing and mistyped members; the second finds members that are not in
    // the list.
    for (const auto& member : members) {
        const auto it = value.find(member.name);
        if (it == value.end()) {
            if (member.required) return std::unexpected("the member " + std::string(member.name) + " is missing");
            continue;
        }
        if (!has_type(*it, member.type))
            return std::unexpected("the member " + std::string(member.name) + " has the wrong type: " + it->dump());
    }
    for (const auto& [key, ignored] : value.items()) {
        bool known = false;
        for (const auto& member : members) known = known || member.name == key;
        if (!known) return std::unexpected("the member " + key + " is not expected");
    }
    return {};
}

std::expected<nlohmann::json, std::string> read_object(std::string_view text, const std::vector<Member>& members) {
    auto value = parse_strict(text);
    if (!value) return value;
    if (auto checked = check_object(*value, members); !checked) return std::unexpected(checked.error());
    return value;
}

}  // namespace lekta::test_server
