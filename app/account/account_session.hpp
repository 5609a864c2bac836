#pragma once

// The account session: the opaque text a login answer carries, kept in the secret store, one
// entry per account server (service "Lekta: account", user name the server's base address).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/account/secret_store.hpp"
#include "app/account/server_messages.hpp"
#include "core/base/json_reader.hpp"

namespace lekta::app {

inline constexpr std::string_view kSessionService = "Lekta: account";

// The entry of the session for the server at that base address.
SecretEntry session_entry(std::string base_url);

// The session stored for the current server, or none.
std::expected<std::optional<std::string>, std::string> load_session();

// Stores the text member "session" of a login answer for the server at base_url (the server
// that answered). An answer without it fails as an answer that makes no sense ("no session")
// and stores nothing.
std::expected<void, std::string> store_session(const JsonValue& answer, const std::string& base_url);

// Deletes the current server's session; none stored counts as done.
std::expected<void, std::string> forget_session();

// The result as it is, except that the logged-out text first forgets the session through
// forget; when that fails, its keychain text takes the place of the logged-out text.
template <typename T, typename Forget>
std::expected<T, std::string> forget_session_if_logged_out(std::expected<T, std::string> result, Forget&& forget) {
    if (!result && result.error() == kLoggedOutText) {
        if (std::expected<void, std::string> forgotten = forget(); !forgotten)
            return std::unexpected(std::move(forgotten.error()));
    }
    return result;
}

// The same for the current server's session.
template <typename T>
std::expected<T, std::string> forget_session_if_logged_out(std::expected<T, std::string> result) {
    return forget_session_if_logged_out(std::move(result), [] { return forget_session(); });
}

}  // namespace lekta::app
