#pragma once

// The /v1/ routes: each names its method, its target pattern (see route_match.hpp), who may
// call it, and the handler that answers it under the state lock.

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer.hpp"
#include "server_state.hpp"
#include "strict_json.hpp"

namespace lekta::test_server {

enum class Access {
    Open,             // no session needed
    Session,          // a valid X-Lekta-Session, else 401 {"error":"session"}
    SessionOrBearer,  // a valid session or any "Authorization: Bearer" token
};

struct RouteCall {
    const httplib::Request& request;
    const std::string& body;        // the request body (request.body stays empty)
    std::vector<std::string> ids;   // the pattern's "{}" segments, as sent
    std::optional<Caller> caller;   // the session's account and device, when one was given
    std::string session;            // the X-Lekta-Session header, as sent
    ServerState& state;
    std::int64_t now;
};

struct Route {
    std::string method;
    std::string pattern;
    Access access;
    std::function<Answer(RouteCall&)> handle;
};

// Login, account, billing and delivery.
std::vector<Route> account_routes();
// POST /v1/sync.
std::vector<Route> sync_routes();
// /v1/files/.
std::vector<Route> file_routes();
// /v1/circles and /v1/invitations.
std::vector<Route> circle_routes();
// Shares, shelves, covers and /v1/loans.
std::vector<Route> loan_routes();

// The token of an "Authorization: Bearer" header, when it names one.
std::optional<std::string> bearer_token(const httplib::Request& request);

// The handler, given the request body once it is an object of exactly these members.
std::function<Answer(RouteCall&)> with_body(std::vector<Member> members,
                                            std::function<Answer(RouteCall&, const nlohmann::json&)> handle);

// 400 {"error":"bad_request"}, a code no client knows; the reason goes to stderr.
Answer bad_request(const httplib::Request& request, std::string_view reason);

}  // namespace lekta::test_server
