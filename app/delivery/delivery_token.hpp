#pragma once

// The delivery token: this installation's bearer credential for the default account server's
// delivery service, made once and kept in the desktop's secret store. A server the user
// connected never gets it.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/account/secret_store.hpp"
#include "app/account/server_messages.hpp"

namespace lekta::app {

inline constexpr std::string_view kDeliveryTokenService = "Lekta: Kindle delivery";

// Where the token is kept: service "Lekta: Kindle delivery", user name "token".
SecretEntry delivery_token_entry();

// A new token: the 16 bytes of each of two fresh random version-4 UUIDs in URL-safe Base64
// without padding, 43 characters.
std::string new_delivery_token();

// None with a connected server (no lock, no keyring). With the default server, the stored
// token, or a new one stored first; one process-wide lock around the read and the creation,
// so that deliveries starting together store one token. Failures: the keychain text, or the
// poisoned-lock text once a failure inside the lock broke it.
std::expected<std::optional<std::string>, std::string> kindle_delivery_token(ServerKind kind);
std::expected<std::optional<std::string>, std::string> kindle_delivery_token();

}  // namespace lekta::app
