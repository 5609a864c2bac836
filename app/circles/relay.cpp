/*
 * Carries out a relay call in stages: check every id, fill the path template, send by method, then
 * shape the answer as the request asks. The factories of RelayRequest set the method and a usual
 * answer, so callers name only what differs. Checking has to come before filling, because ids
 * enter the path exactly as given. The first failure ends the call with its error text.
 */
#include "app/circles/relay.hpp"

#include <algorithm>

#include "app/account/server_requests.hpp"
#include "core/base/json_writer.hpp"

namespace lekta::app {

namespace {

constexpr std::string_view kInvalidId = "invalid id";

// Compares plain characters, so the result does not depend on the locale and a negative char is
// simply no digit.
bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool passes(const PathId& id) {
    if (id.rule == IdRule::ServerId) return check_id(std::string(id.value)).has_value();
    // The length test is needed beside the digit test: all_of is true for an empty text, so an
    // empty id would otherwise pass.
    return id.value.size() == 64 && std::ranges::all_of(id.value, is_hex_digit);
}

// The template with each "{n}" replaced by the n-th id.
std::string filled_path(std::string_view path, const std::vector<PathId>& ids) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // A placeholder is exactly three characters, so only {0} to {9} can be used. In
        // "/v1/circles/{0}" the brace is at 12 and its partner at 14; with the id "c1" the result
        // is "/v1/circles/c1". Inserted ids are not scanned again.
        if (path[i] == '{' && i + 2 < path.size() && path[i + 2] == '}') {
            // at throws std::out_of_range when the template names an id that was not given, so a
            // mismatch between path and ids does not go unnoticed.
            out += ids.at(static_cast<std::size_t>(path[i + 1] - '0')).value;
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

std::string compact(const JsonValue& value) {
    JsonWriter out;
    out.json(to_ordered_json(value));
    return out.take();
}

bool mailed(const JsonValue& answer) {
    const JsonValue* value = last_member(answer, "mailed");
    // A missing member, a false and a text such as "true" all count as not mailed.
    return value && value->type == JsonValue::Type::Boolean && value->boolean;
}

}  // namespace

RelayRequest RelayRequest::get(std::string_view path, std::vector<PathId> ids, RelayAnswer answer) {
    RelayRequest request;
    // Path and id values are kept as views, so the texts behind them must live until relay
    // returns.
    request.path = path;
    request.ids = std::move(ids);
    request.answer = answer;
    return request;
}

RelayRequest RelayRequest::post(std::string_view path, std::vector<PathId> ids, std::string body,
                                RelayAnswer answer) {
    RelayRequest request = get(path, std::move(ids), answer);
    request.method = HttpMethod::Post;
    request.body = std::move(body);
    return request;
}

RelayRequest RelayRequest::remove(std::string_view path, std::vector<PathId> ids) {
    // The answer is fixed to Null because a deletion yields no JSON to pass on.
    RelayRequest request = get(path, std::move(ids), RelayAnswer::Null);
    request.method = HttpMethod::Delete;
    return request;
}

RelayResult relay(const AccountAccess& access, const RelayRequest& request) {
    // All ids are checked before anything is sent, so a bad second id also means no request.
    for (const PathId& id : request.ids)
        if (!passes(id)) return std::unexpected(std::string(kInvalidId));
    const std::string path = filled_path(request.path, request.ids);

    // Leaves before the method switch: a CoverBytes request is fetched as a GET whatever its
    // method says, and its body is never parsed as JSON.
    if (request.answer == RelayAnswer::CoverBytes)
        return session_get_bytes(access, path, kCoverByteLimit);

    std::expected<JsonValue, std::string> answer;
    switch (request.method) {
        case HttpMethod::Get:
            answer = session_get_json(access, path);
            break;
        case HttpMethod::Post:
            answer = session_post_json(access, path, request.body.value_or("{}"));
            break;
        case HttpMethod::Delete:
            if (auto deleted = session_delete(access, path); !deleted)
                return std::unexpected(std::move(deleted.error()));
            // The deletion reports only success or failure, so an empty value takes the place of
            // an answer and passes the error check below.
            answer = JsonValue{};
            break;
        case HttpMethod::Put:  // files go through the sync file transport, never the relay
            return std::unexpected(std::string("the relay sends no files"));
    }
    // Errors leave here whatever answer was asked for, so a "null" from this function means that
    // the request succeeded.
    if (!answer) return std::unexpected(std::move(answer.error()));
    switch (request.answer) {
        case RelayAnswer::AsReceived:
            return compact(*answer);
        case RelayAnswer::Mailed:
            return mailed(*answer) ? "true" : "false";
        case RelayAnswer::Null:
        // Already answered above; listed so that the switch names every RelayAnswer.
        case RelayAnswer::CoverBytes:
            break;
    }
    return "null";
}

std::string json_object_of_texts(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    JsonWriter out;
    out.begin_object();
    // Repeated names are not merged, and an empty list gives {}.
    for (const auto& [name, text] : members) out.key(name).string(text);
    out.end_object();
    return out.take();
}

}  // namespace lekta::app
