/*
 * Checks Kindle settings for the chosen delivery method and then writes them to the settings
 * folder. The mail route is proved by a login with the same transport function that sending uses.
 * Its order matters: cheap checks of the fields run first, then the login, then the keyring, and
 * the settings file comes last.
 */
#include "app/kindle_mail/kindle_settings_save.hpp"

#include "app/kindle_mail/mail_password.hpp"
#include "app/kindle_mail/mailbox.hpp"
#include "app/kindle_mail/smtp_exchange.hpp"
#include "core/base/unicode.hpp"
#include "core/delivery/kindle_addresses.hpp"

namespace lekta::app {

namespace {

// The checks of the mail route, the test login, and then the typed password into the keyring.
std::expected<void, std::string> check_mail_route(const std::optional<MailSettings>& mail, const std::string& typed) {
    if (!mail) return std::unexpected(std::string("Enter your email settings first."));
    if (mail->kindle.empty()) return std::unexpected(std::string("Enter your Kindle's email address."));
    // Each address is parsed before its domain is looked at, so a typing error and a valid address
    // outside the Kindle service get different texts.
    for (const std::string& address : mail->kindle) {
        if (!parse_mailbox(address)) return std::unexpected(not_an_address_text(address));
        if (!looks_like_kindle_address(address)) return std::unexpected(not_a_kindle_address_text(address));
    }
    if (!parse_mailbox(mail->from)) return std::unexpected(not_an_address_text(mail->from));
    // Trimming makes a host or user name of nothing but blanks count as missing.
    if (trim_white_space(mail->host).empty() || trim_white_space(mail->username).empty()) {
        return std::unexpected(std::string("Enter the mail server and user name."));
    }
    // `password` is the one to log in with; `typed` stays unchanged because its being empty later
    // tells that there is nothing new to store.
    std::string password = typed;
    if (password.empty()) {
        auto stored = read_mail_password(*mail);
        if (!stored) return std::unexpected(std::move(stored.error()));
        password = std::move(*stored);
    }
    auto transport = smtp_transport(*mail, password);
    if (!transport) return std::unexpected(std::move(transport.error()));
    if (auto login = test_login(*transport); !login) return std::unexpected(smtp_error_text(login.error()));
    // The login used the password already in the keyring, so it is not written again.
    if (typed.empty()) return {};
    auto entry = mail_password_entry(*mail);
    if (!entry) return std::unexpected(std::move(entry.error()));
    return store_mail_password(*entry, typed);
}

}  // namespace

bool looks_like_kindle_address(std::string_view address) {
    const std::string lower = unicode_lower(address);
    const std::string_view domain = kKindleMailDomain;
    const std::string_view first_label = domain.substr(0, domain.find('.'));
    // "@kindle.de" matches the first test and "@free.kindle.com" the second. "@mykindle.com"
    // matches neither, since a "@" or a full stop has to stand right before the name.
    return lower.find("@" + std::string(first_label) + ".") != std::string::npos ||
           lower.ends_with("." + std::string(domain));
}

std::expected<void, std::string> save_kindle_settings_blocking(const std::filesystem::path& folder,
                                                               const KindleSettings& settings,
                                                               const std::string& password) {
    // With another reader, or with method app, the settings are written unchecked and a password
    // passed along is not stored.
    if (settings.reader == ReaderKind::kindle) {
        if (settings.method == DeliveryMethod::lekta) {
            if (auto checked = check_kindle_addresses(settings.lekta); !checked) return checked;
        } else if (settings.method == DeliveryMethod::email) {
            if (auto checked = check_mail_route(settings.mail, password); !checked) return checked;
        }
    }
    return write_kindle_settings(folder, settings);
}

}  // namespace lekta::app
