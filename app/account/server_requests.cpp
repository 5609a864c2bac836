/*
 * Builds requests to the account server, sends them and turns the answers into JSON values, raw
 * bytes or a text for the user. A call under a session first loads that session, then goes through
 * call_server, which reports only transport failures, and then through check_answer, which judges
 * the status and body. The judged result passes through forget_session_if_logged_out, so a
 * logged-out answer also clears the stored session. Functions that take an AccountAccess use its
 * address, session and kind throughout, while the shorter overloads fetch the current ones and
 * pass on.
 */
#include "app/account/server_requests.hpp"

#include "app/account/account_access.hpp"
#include "app/account/account_server.hpp"
#include "app/account/account_session.hpp"
#include "app/account/server_messages.hpp"

namespace lekta::app {

namespace {

// Repeated keys are let through, so one of them does not make a whole answer unreadable.
// parse_refused checks for a repeated error member itself, and last_member picks the last of
// several.
std::expected<JsonValue, JsonReadError> read_answer_json(std::string_view text) {
    JsonReadOptions options;
    options.refuse_duplicate_keys = false;
    return read_json(text, options);
}

// Two layers are unwrapped: the outer one fails when the store cannot be read, the inner one is
// empty when no session is stored. The second case gives the exact logged-out text, since that
// text is compared to recognise the state.
std::expected<std::string, std::string> stored_session(const AccountAccess& access) {
    auto session = access.load_session();
    if (!session) return std::unexpected(std::move(session.error()));
    if (!*session) return std::unexpected(std::string(kLoggedOutText));
    return std::move(**session);
}

// For calls to the server in use now. A transport failure returns before the logged-out check, so
// being offline does not touch the session.
std::expected<JsonValue, std::string> judged(const std::expected<ServerAnswer, std::string>& answer) {
    if (!answer) return std::unexpected(answer.error());
    return forget_session_if_logged_out(check_answer(*answer));
}

// The address, session, wording and forget_session all come from the same access, so a logged-out
// answer clears the session that was sent and not that of another server.
std::expected<JsonValue, std::string> session_call(const AccountAccess& access, HttpMethod method,
                                                   std::string_view path, std::optional<std::string> body_json) {
    // Loaded before the call is built, so without a session nothing goes over the network.
    auto session = stored_session(access);
    if (!session) return std::unexpected(std::move(session.error()));
    ServerCall call;
    call.method = method;
    call.path = path;
    call.session = std::move(*session);
    call.json_body = std::move(body_json);
    auto answer = call_server(access.base_url, call, access.kind);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return forget_session_if_logged_out(check_answer(*answer, access.kind), access.forget_session);
}

}  // namespace

// Tells "refused without a code" from "not a refusal body". {"error":null} and {} give a Refused
// with no error, while {"error":5} and a body with error given twice give nullopt.
std::optional<Refused> parse_refused(std::string_view body) {
    auto value = read_answer_json(body);
    if (!value || !value->is_object()) return std::nullopt;
    // Points into value, which must outlive it; the string is copied into the result before value
    // goes away.
    const JsonValue* error = nullptr;
    for (const auto& member : value->members) {
        if (member.name != "error") continue;
        if (error) return std::nullopt;
        error = &member.value;
    }
    Refused refused;
    if (error && error->is_string()) refused.error = error->string;
    else if (error && !error->is_null()) return std::nullopt;
    return refused;
}

// A body that is cut short or not UTF-8 reads as empty text, which is no JSON, so the status
// number stands in. A 502 with an HTML page gives "502", while a 403 with {"error":"not_owner"}
// gives "not_owner".
std::string refusal_code(const ServerAnswer& answer) {
    if (auto refused = parse_refused(answer.readable_text()); refused && refused->error) return *refused->error;
    return std::to_string(answer.status);
}

// Only 200 counts as success, so even a 204 is turned into a refusal text.
std::expected<JsonValue, std::string> check_answer(const ServerAnswer& answer, ServerKind kind) {
    if (answer.status != 200) return std::unexpected(refusal_message(refusal_code(answer), kind));
    // Empty when the body did not arrive whole, so a truncated 200 fails in the reader and gives
    // the nonsense text instead of a partial value.
    const std::string text = answer.readable_text();
    auto value = read_answer_json(text);
    if (!value) return std::unexpected(nonsense_answer_message(value.error().message, kind));
    return std::move(*value);
}

std::expected<JsonValue, std::string> check_answer(const ServerAnswer& answer) {
    return check_answer(answer, current_server_kind());
}

// Runs through all members without stopping at the first match: for {"a":1,"a":2} the name "a"
// gives 2. The pointer leads into the object and is valid only while that object lives unchanged.
const JsonValue* last_member(const JsonValue& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const JsonValue* found = nullptr;
    for (const auto& member : object.members)
        if (member.name == name) found = &member.value;
    return found;
}

// Any status comes back as an answer, so the caller must judge it. The body fields are used only
// with their own method: a json_body on a GET or an upload on a POST is ignored, and a POST
// without a json_body sends an empty body.
std::expected<ServerAnswer, std::string> call_server(const std::string& base_url, const ServerCall& call,
                                                    ServerKind kind) {
    ServerRequest request;
    request.method = call.method;
    request.url = base_url + call.path;
    request.body_limit = call.body_limit;
    request.ok_body_sink = call.ok_body_sink;
    if (call.method == HttpMethod::Post) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = call.json_body.value_or(std::string());
    }
    if (call.method == HttpMethod::Put) {
        request.headers.emplace_back("Content-Type", "application/octet-stream");
        request.upload = call.upload;
    }
    // Added for every method; without a session the header is left out, not sent empty.
    if (call.session) request.headers.emplace_back(std::string(kSessionHeader), *call.session);
    auto answer = send_server_request(server_agent(call.limit), request);
    if (!answer) return std::unexpected(unreachable_message(answer.error(), kind));
    return answer;
}

std::expected<ServerAnswer, std::string> call_server(const std::string& base_url, const ServerCall& call) {
    return call_server(base_url, call, current_server_kind());
}

// Takes the address as given but words its errors for the server in use when the answer is judged.
std::expected<JsonValue, std::string> post_json_to(const std::string& base_url, std::string_view path,
                                                   const std::optional<std::string>& session, std::string body_json) {
    ServerCall call;
    call.method = HttpMethod::Post;
    call.path = path;
    call.session = session;
    call.json_body = std::move(body_json);
    return judged(call_server(base_url, call));
}

std::expected<JsonValue, std::string> post_json(std::string_view path, const std::optional<std::string>& session,
                                                std::string body_json) {
    return post_json_to(server_base_url(), path, session, std::move(body_json));
}

std::expected<JsonValue, std::string> session_post_json(const AccountAccess& access, std::string_view path,
                                                      std::string body_json) {
    return session_call(access, HttpMethod::Post, path, std::move(body_json));
}

std::expected<JsonValue, std::string> session_get_json(const AccountAccess& access, std::string_view path) {
    return session_call(access, HttpMethod::Get, path, std::nullopt);
}

// Success depends on the judged JSON answer, so a 200 with an empty body is reported as an error.
std::expected<void, std::string> session_delete(const AccountAccess& access, std::string_view path) {
    auto answer = session_call(access, HttpMethod::Delete, path, std::nullopt);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return {};
}

// Does not go through session_call, because the body is raw bytes that need not be JSON or UTF-8.
// It also runs under the Transfer limit in place of the Json one, and the method stays at its
// default, GET.
std::expected<std::string, std::string> session_get_bytes(const AccountAccess& access, std::string_view path,
                                                          std::size_t limit) {
    auto session = stored_session(access);
    if (!session) return std::unexpected(std::move(session.error()));
    ServerCall call;
    call.path = path;
    call.session = std::move(*session);
    call.limit = RequestLimit::Transfer;
    call.body_limit = limit;
    auto answer = call_server(access.base_url, call, access.kind);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->status != 200) {
        // Never a success: check_answer refuses every status but 200.
        auto refused = forget_session_if_logged_out(check_answer(*answer, access.kind), access.forget_session);
        return std::unexpected(refused ? std::string() : std::move(refused.error()));
    }
    // A body that was cut off still arrives here as a 200 answer, so its state must be checked
    // before the bytes are handed out; otherwise a partial file would pass for a whole one.
    switch (answer->body_state) {
        case ServerAnswer::Body::TooLong: return std::unexpected(refusal_message("too_large", access.kind));
        case ServerAnswer::Body::BrokenOff:
            return std::unexpected(unreachable_io_message(answer->broken_reason, access.kind));
        case ServerAnswer::Body::Complete: break;
    }
    return std::move(answer->body);
}

// The access is fetched once per call, so the address, session and wording of one request belong
// together.
std::expected<JsonValue, std::string> session_post_json(std::string_view path, std::string body_json) {
    return session_post_json(current_account_access(), path, std::move(body_json));
}

std::expected<JsonValue, std::string> session_get_json(std::string_view path) {
    return session_get_json(current_account_access(), path);
}

std::expected<void, std::string> session_delete(std::string_view path) {
    return session_delete(current_account_access(), path);
}

std::expected<std::string, std::string> session_get_bytes(std::string_view path, std::size_t limit) {
    return session_get_bytes(current_account_access(), path, limit);
}

// Compares plain ASCII ranges, so the result does not depend on the locale, and the bytes of a
// non-ASCII UTF-8 letter are refused.
bool is_id_character(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// An accepted id stays a single path segment, since "/", ".", "?" and "%" are not in the set:
// "ab-12" comes back unchanged, "a/b" fails. The length is counted in bytes, so 40 pass and 41 do
// not.
std::expected<std::string, std::string> check_id(std::string id) {
    if (id.empty() || id.size() > 40) return std::unexpected("invalid id");
    for (unsigned char c : id)
        if (!is_id_character(c)) return std::unexpected("invalid id");
    return id;
}

}  // namespace lekta::app
