/*
 * Builds the table of login, account, billing and delivery routes for the test server, together
 * with the handlers behind them. Each entry pairs a method and path with an access level and a
 * handler, and each handler gets its settings, accounts and clock through the RouteCall, so the
 * table holds no state. Handlers that take JSON are wrapped in with_body, which checks the body
 * first, so they read members without checking again. Delivery reads headers and a raw body
 * instead. Session handlers dereference call.caller, so it must be set before they run.
 */
#include <cctype>
#include <iostream>

#include "route_match.hpp"
#include "routes.hpp"
#include "strict_json.hpp"

namespace lekta::test_server {

// The reason goes only to the error stream. The client gets the same 400 code whatever was wrong,
// so callers cannot tell one malformed request from another.
Answer bad_request(const httplib::Request& request, std::string_view reason) {
    std::cerr << "lekta-test-server: bad request " << request.method << " " << request.target << ": " << reason
              << "\n";
    return refusal(400, "bad_request");
}

// The prefix is compared exactly, case and space included. "Bearer tok" gives "tok", while a
// missing header, "bearer tok" and "Bearer " with nothing after it all give none.
std::optional<std::string> bearer_token(const httplib::Request& request) {
    constexpr std::string_view prefix = "Bearer ";
    const std::string authorization = request.get_header_value("Authorization");
    if (!authorization.starts_with(prefix) || authorization.size() == prefix.size()) return std::nullopt;
    return authorization.substr(prefix.size());
}

// Wraps a handler so that it runs only on a body that read_object accepts for the given members.
// Otherwise the answer is a 400 and the handler is never called, so account state stays untouched.
std::function<Answer(RouteCall&)> with_body(std::vector<Member> members,
                                            std::function<Answer(RouteCall&, const nlohmann::json&)> handle) {
    // The closure owns the member list and the handler, because it outlives this call as part of
    // the route table.
    return [members = std::move(members), handle = std::move(handle)](RouteCall& call) {
        const auto body = read_object(call.body, members);
        if (!body) return bad_request(call.request, body.error());
        return handle(call, *body);
    };
}

namespace {

// In bytes: 28 * 1024 * 1024.
constexpr std::size_t largest_delivery = 29360128;

// Gives none when a percent sign is not followed by two hex digits. Other characters pass through
// unchanged, so a plus sign stays a plus sign.
std::optional<std::string> percent_decoded(std::string_view text) {
    // Right only for hex digits, which the loop checks first. 'E' becomes 'e' - 'a' + 10 = 14.
    const auto hex_value = [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text. For "a%4" the sign is at 1 and 1 + 2 >= 3 refuses
        // it; for "%41" 0 + 2 < 3 goes on.
        if (i + 2 >= text.size()) return std::nullopt;
        if (!std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        // "%2E" gives 2 * 16 + 14 = 46, a full stop.
        out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
        // Together with the loop's own step this passes the whole escape, so decoded output is not
        // decoded again: "%2541" gives "%41".
        i += 2;
    }
    return out;
}

// Keeps an absent header apart from one sent empty, which get_header_value alone would both return
// as an empty string.
std::optional<std::string> header(const httplib::Request& request, const char* name) {
    if (!request.has_header(name)) return std::nullopt;
    return request.get_header_value(name);
}

// Throws when the member is absent or not a string, so use it only on members that with_body has
// required as String, or after a contains check.
std::string text(const nlohmann::json& body, const char* member) { return body.at(member).get<std::string>(); }

Answer describe(RouteCall& call) {
    const Settings& settings = call.state.settings;
    // With this setting on, the route answers as if it did not exist.
    if (settings.builtin_description) return refusal(404, "not_found");
    const Description& description = settings.description;
    return json_answer({{"protocol", settings.protocol},
                        {"name", description.name},
                        {"billing", description.billing},
                        {"login", description.login},
                        {"registration", description.registration},
                        {"password_min", description.password_min},
                        {"kindle", description.kindle},
                        {"storage_gb", description.storage_gb},
                        {"max_file_mb", description.max_file_mb},
                        {"circles", description.circles},
                        {"family_size", description.family_size}});
}

// Checks run in order: both headers present, name decodable, body within the limit. Only then does
// the upload reach the accounts, so a refused one leaves no record.
Answer deliver(RouteCall& call) {
    const auto to = header(call.request, "X-Lekta-To");
    const auto name = header(call.request, "X-Lekta-Name");
    if (!to || !name) return bad_request(call.request, "X-Lekta-To or X-Lekta-Name is missing");
    auto decoded = percent_decoded(*name);
    if (!decoded) return bad_request(call.request, "X-Lekta-Name is not percent-encoded");
    // A body of exactly the limit is still accepted.
    if (call.body.size() > largest_delivery) return refusal(413, "too_large");
    std::vector<std::string> addresses;
    for (const auto part : split_on(*to, ',')) addresses.emplace_back(part);
    // Test, token and session stay optional, so the record shows whether each was sent at all.
    return call.state.accounts.deliver({.to = std::move(addresses),
                                        .name = std::move(*decoded),
                                        .test = header(call.request, "X-Lekta-Test"),
                                        .token = bearer_token(call.request),
                                        .session = header(call.request, "X-Lekta-Session"),
                                        .body = call.body});
}

Answer sender(RouteCall& call) {
    const Sender& sender = call.state.settings.sender;
    return json_answer(
        {{"sender", sender.sender}, {"subscribed", sender.subscribed}, {"free", sender.free}, {"left", sender.left}});
}

}  // namespace

std::vector<Route> account_routes() {
    using enum JsonType;
    std::vector<Route> routes;
    routes.push_back({"GET", "/v1/server", Access::Open, describe});
    routes.push_back({"POST", "/v1/login", Access::Open,
                      with_body({{"email", String}, {"language", String}}, [](RouteCall& call, const auto& body) {
                          return call.state.accounts.send_code(call.state.settings, text(body, "email"),
                                                               text(body, "language"), call.now);
                      })});
    routes.push_back({"POST", "/v1/login/verify", Access::Open,
                      with_body({{"code", String}, {"device", String}, {"email", String}},
                                [](RouteCall& call, const auto& body) {
                                    return call.state.accounts.verify_code(call.state.settings, text(body, "email"),
                                                                           text(body, "code"), text(body, "device"),
                                                                           call.now);
                                })});
    routes.push_back({"POST", "/v1/login/password", Access::Open,
                      with_body({{"device", String}, {"email", String}, {"password", String}},
                                [](RouteCall& call, const auto& body) {
                                    return call.state.accounts.password_login(
                                        call.state.settings, text(body, "email"), text(body, "password"),
                                        text(body, "device"), call.now);
                                })});
    routes.push_back(
        {"POST", "/v1/register", Access::Open,
         with_body({{"device", String}, {"email", String}, {"invite", String, false}, {"password", String}},
                   [](RouteCall& call, const auto& body) {
                       // An absent invite is passed on as none, which stays distinct from an empty
                       // one.
                       const std::optional<std::string> invite =
                           body.contains("invite") ? std::optional(text(body, "invite")) : std::nullopt;
                       return call.state.accounts.register_account(call.state.settings, text(body, "email"), invite,
                                                                   text(body, "password"), text(body, "device"),
                                                                   call.now);
                   })});
    routes.push_back({"GET", "/v1/account", Access::Session,
                      [](RouteCall& call) { return call.state.accounts.account(*call.caller); }});
    routes.push_back({"POST", "/v1/account/password", Access::Session,
                      with_body({{"new_password", String}, {"password", String}}, [](RouteCall& call, const auto& body) {
                          return call.state.accounts.change_password(call.state.settings, *call.caller,
                                                                     text(body, "password"), text(body, "new_password"));
                      })});
    // An empty member list still demands a JSON object, and one without members. The session is
    // passed rather than the caller, because only that one sign-in ends.
    routes.push_back({"POST", "/v1/logout", Access::Session, with_body({}, [](RouteCall& call, const auto&) {
                          return call.state.accounts.logout(call.session);
                      })});
    // ids[0] is the path segment matched by the braces. It may be empty, as in "/v1/devices/", and
    // remove_device then has to refuse it.
    routes.push_back({"DELETE", "/v1/devices/{}", Access::Session, [](RouteCall& call) {
                          return call.state.accounts.remove_device(*call.caller, call.ids[0]);
                      }});
    routes.push_back({"DELETE", "/v1/account", Access::Session,
                      [](RouteCall& call) { return call.state.accounts.delete_account(*call.caller); }});
    // The handler keeps a copy of the pointer, which stays valid after the loop because it points
    // to a string literal.
    for (const char* page : {"checkout", "portal"})
        routes.push_back({"POST", std::string("/v1/billing/") + page, Access::Session,
                          with_body({}, [page](RouteCall& call, const auto&) {
                              return call.state.accounts.billing(call.state.settings, *call.caller, page);
                          })});
    // Not wrapped in with_body, since the upload is raw bytes and its details travel in headers.
    routes.push_back({"POST", "/v1/send", Access::SessionOrBearer, deliver});
    routes.push_back({"GET", "/v1/sender", Access::SessionOrBearer, sender});
    return routes;
}

}  // namespace lekta::test_server
