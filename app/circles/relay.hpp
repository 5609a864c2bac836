#pragma once

// The relay behind every circle, shelf and loan command: check the ids that go into the
// request path, make exactly one request to the account server under the stored session, and
// answer the page with the server's JSON, a value taken from it, null, or raw bytes. Nothing is
// kept, retried or cached, and no lock of the program is taken.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/account/account_access.hpp"
#include "app/account/server_http.hpp"

namespace lekta::app {

// The largest cover image handed to the page.
inline constexpr std::size_t kCoverByteLimit = 20'971'520;

// The answer of a relay command: compact JSON text for the page, or (RelayAnswer::Bytes) the
// raw bytes of the answer body; else the user's error text.
using RelayResult = std::expected<std::string, std::string>;

enum class RelayAnswer {
    AsReceived,  // the answer's JSON value, written again compactly
    Null,        // the answer must still be JSON; the page gets null
    Mailed,      // true only for an object whose "mailed" is JSON true
    CoverBytes,  // the body's bytes, at most kCoverByteLimit
};

// How an id of the path is checked: an id issued by the server (check_id), or the SHA-256 of a
// cover (64 hexadecimal digits of either case).
enum class IdRule { ServerId, CoverSha };

struct PathId {
    std::string_view value;
    IdRule rule = IdRule::ServerId;
};

struct RelayRequest {
    HttpMethod method = HttpMethod::Get;
    // "{0}", "{1}", ... stand for the ids by their place in `ids`.
    std::string_view path;
    // Checked in this order; the first that fails ends the relay with "invalid id".
    std::vector<PathId> ids;
    // A POST's body as compact JSON.
    std::optional<std::string> body;
    RelayAnswer answer = RelayAnswer::AsReceived;

    static RelayRequest get(std::string_view path, std::vector<PathId> ids = {},
                            RelayAnswer answer = RelayAnswer::AsReceived);
    static RelayRequest post(std::string_view path, std::vector<PathId> ids, std::string body,
                             RelayAnswer answer = RelayAnswer::Null);
    // A DELETE, answered with null.
    static RelayRequest remove(std::string_view path, std::vector<PathId> ids);
};

RelayResult relay(const AccountAccess& access, const RelayRequest& request);

// A JSON object of string members, written compactly in the order given.
std::string json_object_of_texts(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members);

}  // namespace lekta::app
