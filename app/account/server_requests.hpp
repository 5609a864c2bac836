#pragma once

// Requests to the account server: the base address followed by a path under "/v1/", JSON
// bodies, the session in the header "X-Lekta-Session", and every failure turned into the
// user's text (server_messages.hpp). All blocking; one new HTTP client per request. Used by
// the account commands, Kindle delivery, sync and circles alike.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/account/account_access.hpp"
#include "app/account/server_http.hpp"
#include "core/base/json_reader.hpp"

namespace lekta::app {

inline constexpr std::string_view kSessionHeader = "X-Lekta-Session";

// The body of a refused answer: a JSON object whose `error` (a text, or null or absent for no
// code) gives the refusal code. Other members are ignored.
struct Refused {
    std::optional<std::string> error;
};

// The refusal in an answer body; none for a body that is not such an object (not JSON, not an
// object, `error` of another type or given twice, text after the object).
std::optional<Refused> parse_refused(std::string_view body);

// The refusal code of an answer that is not a success: the body's `error`, else the status
// number in decimal.
std::string refusal_code(const ServerAnswer& answer);

// Judges an answer: status 200 with a JSON body gives the value; a 200 whose body is no JSON
// (or unreadable) the nonsense text; any other status the text of its refusal code. Without
// a kind, the texts name the server in use now.
std::expected<JsonValue, std::string> check_answer(const ServerAnswer& answer, ServerKind kind);
std::expected<JsonValue, std::string> check_answer(const ServerAnswer& answer);

// The last member of that name of a JSON object (an answer read as a generic value keeps the
// last of a repeated key); none for another kind of value.
const JsonValue* last_member(const JsonValue& object, std::string_view name);

struct ServerCall {
    HttpMethod method = HttpMethod::Get;
    std::string path;                    // begins with "/v1/"
    std::optional<std::string> session;  // sent in X-Lekta-Session when given
    std::optional<std::string> json_body;  // POST only: compact JSON, with Content-Type
    StreamedUpload upload;                   // PUT only: sent as application/octet-stream
    RequestLimit limit = RequestLimit::Json;
    std::size_t body_limit = kJsonBodyLimit;
    BodySink ok_body_sink;  // see ServerRequest
};

// Sends one call to base_url + path; a request that cannot be completed gives the unreachable
// text.
std::expected<ServerAnswer, std::string> call_server(const std::string& base_url, const ServerCall& call,
                                                    ServerKind kind);
std::expected<ServerAnswer, std::string> call_server(const std::string& base_url, const ServerCall& call);

// POST of a compact JSON body with an optional session, to the current server or to the
// given base address; the answer judged by check_answer, then forget_session_if_logged_out.
std::expected<JsonValue, std::string> post_json(std::string_view path, const std::optional<std::string>& session,
                                                std::string body_json);
std::expected<JsonValue, std::string> post_json_to(const std::string& base_url, std::string_view path,
                                                   const std::optional<std::string>& session, std::string body_json);

// Requests under the session of an account access, with its server's wording. No session
// stored: the logged-out text and nothing is sent; a secret-store failure: its text. A
// logged-out answer forgets the access's session.
std::expected<JsonValue, std::string> session_post_json(const AccountAccess& access, std::string_view path,
                                                      std::string body_json);
std::expected<JsonValue, std::string> session_get_json(const AccountAccess& access, std::string_view path);
// A status-200 answer must still be JSON; its value is dropped.
std::expected<void, std::string> session_delete(const AccountAccess& access, std::string_view path);
// The bytes of a status-200 body of at most limit bytes; a longer one gives the text of the
// code too_large, one that breaks off the unreachable text.
std::expected<std::string, std::string> session_get_bytes(const AccountAccess& access, std::string_view path,
                                                          std::size_t limit);

// The same with the server in use now and its session in the keyring.
std::expected<JsonValue, std::string> session_post_json(std::string_view path, std::string body_json);
std::expected<JsonValue, std::string> session_get_json(std::string_view path);
std::expected<void, std::string> session_delete(std::string_view path);
std::expected<std::string, std::string> session_get_bytes(std::string_view path, std::size_t limit);

// An ASCII letter, digit, "-" or "_": the characters of ids in request paths.
bool is_id_character(unsigned char c);

// An id that goes into a request path: 1 to 40 ASCII letters, digits, "-" or "_"; else
// "invalid id".
std::expected<std::string, std::string> check_id(std::string id);

}  // namespace lekta::app
