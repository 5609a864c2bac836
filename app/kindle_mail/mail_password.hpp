#pragma once

// The mail account's password in the desktop's secret store: service "Lekta: Send to Kindle",
// user name "{username} at {host}" exactly as the settings hold them. Nowhere else.

#include <expected>
#include <string>
#include <string_view>

#include "app/account/secret_store.hpp"
#include "core/delivery/kindle_settings.hpp"

namespace lekta::app {

inline constexpr std::string_view kMailPasswordService = "Lekta: Send to Kindle";

// The entry of the settings' user name and server, once the secret store answers:
// "The keychain is unavailable: {the store's text}" otherwise.
std::expected<SecretEntry, std::string> mail_password_entry(const MailSettings& mail);

// The stored password: "Enter the password for this mail account." when there is none, "Could
// not read the password from the keychain: {the store's text}" when reading fails, or the
// entry's failure.
std::expected<std::string, std::string> read_mail_password(const MailSettings& mail);

// Stores the password in the entry, replacing an older one: "Could not store the password in
// the keychain: {the store's text}" on failure.
std::expected<void, std::string> store_mail_password(const SecretEntry& entry, const std::string& password);

}  // namespace lekta::app
