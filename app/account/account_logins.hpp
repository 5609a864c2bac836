#pragma once

// Bringing this device into an account on the current server: a login code by mail, a login
// by that code or by password, and registration. The session a login answers is filed under
// the server that issued it; then the account is fetched. None of them sends a session.

#include <expected>
#include <optional>
#include <string>

#include "app/account/account_record.hpp"

namespace lekta::app {

using LoginResult = std::expected<std::optional<Account>, std::string>;

// POST /v1/login {"email","language"}; the answer must be JSON and is dropped.
std::expected<void, std::string> send_code(const std::string& email, const std::string& language);
// POST /v1/login/verify {"code","device","email"}.
LoginResult sign_in(const std::string& email, const std::string& code);
// POST /v1/login/password {"device","email","password"}.
LoginResult sign_in_with_password(const std::string& email, const std::string& password);
// POST /v1/register {"device","email","invite","password"}; "invite" only when given, the
// empty text included.
LoginResult register_account(const std::string& email, const std::string& password,
                             const std::optional<std::string>& invite);

}  // namespace lekta::app
