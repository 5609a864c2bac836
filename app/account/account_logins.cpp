/*
 * Builds the JSON bodies of the login requests and posts them without a session. Signing in by
 * code, by password and registering share log_in, which posts, stores the answer as the session
 * and then fetches the account, each step only after the one before succeeded. Asking for a code
 * stores nothing.
 */
#include "app/account/account_logins.hpp"

#include "app/account/account_server.hpp"
#include "app/account/account_session.hpp"
#include "app/account/device_name.hpp"
#include "app/account/server_requests.hpp"
#include "core/base/json_writer.hpp"

namespace lekta::app {

namespace {

// The members of a login body, which go out in ascending order of their names.
struct Member {
    std::string_view name;
    // Borrowed, so the string must outlive the call of login_body; null leaves the member out.
    const std::string* value;
};

// Writes the members in the order given and does not sort them, so each caller has to list the
// names in ascending order, as in code, device, email.
std::string login_body(std::initializer_list<Member> members) {
    JsonWriter out;
    out.begin_object();
    for (const auto& [name, value] : members)
        if (value) out.key(name).string(*value);
    return out.end_object().take();
}

// One login: the request and the session stored for the server it went to; then the account.
LoginResult log_in(std::string_view path, std::string body) {
    // Read once, so that a switch of servers during the request cannot file the session under
    // another server's address.
    const std::string base_url = server_base_url();
    auto answer = post_json_to(base_url, path, std::nullopt, std::move(body));
    if (!answer) return std::unexpected(std::move(answer.error()));
    // Must come before fetch_account, which takes the session from the store and not from here.
    if (auto stored = store_session(*answer, base_url); !stored) return std::unexpected(std::move(stored.error()));
    return fetch_account();
}

}  // namespace

std::expected<void, std::string> send_code(const std::string& email, const std::string& language) {
    auto answer = post_json("/v1/login", std::nullopt, login_body({{"email", &email}, {"language", &language}}));
    if (!answer) return std::unexpected(std::move(answer.error()));
    return {};
}

LoginResult sign_in(const std::string& email, const std::string& code) {
    const std::string device = device_name();
    return log_in("/v1/login/verify", login_body({{"code", &code}, {"device", &device}, {"email", &email}}));
}

LoginResult sign_in_with_password(const std::string& email, const std::string& password) {
    const std::string device = device_name();
    return log_in("/v1/login/password",
                  login_body({{"device", &device}, {"email", &email}, {"password", &password}}));
}

LoginResult register_account(const std::string& email, const std::string& password,
                             const std::optional<std::string>& invite) {
    const std::string device = device_name();
    return log_in("/v1/register", login_body({{"device", &device},
                                              {"email", &email},
                                              {"invite", invite ? &*invite : nullptr},
                                              {"password", &password}}));
}

}  // namespace lekta::app
