/*
 * Turns the mail settings into a secret store entry and uses such an entry to read or write one
 * password. Reading builds its own entry first, while storing takes one the caller already holds.
 * A failure at any step comes back as a finished text.
 */
#include "app/kindle_mail/mail_password.hpp"

namespace lekta::app {

std::expected<SecretEntry, std::string> mail_password_entry(const MailSettings& mail) {
    // The opened store is not kept: an unavailable keychain has to fail here, before an entry is
    // handed out.
    if (auto opened = open_secret_store(); !opened) {
        return std::unexpected("The keychain is unavailable: " + opened.error().text);
    }
    return SecretEntry{.service = std::string(kMailPasswordService), .username = mail.username + " at " + mail.host};
}

std::expected<std::string, std::string> read_mail_password(const MailSettings& mail) {
    auto entry = mail_password_entry(mail);
    if (!entry) return std::unexpected(std::move(entry.error()));
    auto secret = lookup_secret(*entry);
    if (!secret) return std::unexpected("Could not read the password from the keychain: " + secret.error().text);
    // A lookup that succeeds can still hold no password, so this test must precede the double
    // dereference below.
    if (!*secret) return std::unexpected(std::string("Enter the password for this mail account."));
    return std::move(**secret);
}

std::expected<void, std::string> store_mail_password(const SecretEntry& entry, const std::string& password) {
    if (auto stored = store_secret(entry, password); !stored) {
        return std::unexpected("Could not store the password in the keychain: " + stored.error().text);
    }
    return {};
}

}  // namespace lekta::app
