/*
 * Takes a book file through its checks, builds the mail in memory and hands it to the SMTP
 * transport. Local checks come first: the name, the size, the content and the addresses. The
 * password and the connection settings are needed only once a complete message exists. Each step
 * returns its own error text, and nothing is retried.
 */
#include "app/kindle_mail/book_mail.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "app/kindle_mail/mail_message.hpp"
#include "app/kindle_mail/mail_password.hpp"
#include "app/kindle_mail/mailbox.hpp"
#include "app/kindle_mail/smtp_exchange.hpp"
#include "core/base/replacing_file.hpp"
#include "core/base/unicode.hpp"

namespace lekta::app {

std::string mail_subject(std::string_view file_name) {
    // Only the last full stop counts: "a.b.epub" gives "a.b", and ".epub" gives an empty subject.
    const std::size_t dot = file_name.rfind('.');
    return std::string(dot == std::string_view::npos ? file_name : file_name.substr(0, dot));
}

std::expected<void, std::string> mail_book_file(const MailSettings& mail, const std::filesystem::path& file) {
    const std::string file_name = file.filename().native();
    if (file_name.empty() || file_name == "." || file_name == ".." || !is_valid_utf8(file_name)) {
        return std::unexpected(std::string("the book has no usable file name"));
    }
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::unexpected(os_error_text(errno));
    // The size is compared before the file is read into memory; exactly 52,428,800 bytes still
    // pass.
    if (static_cast<std::uintmax_t>(st.st_size) > kLargestMailedFile) {
        return std::unexpected(std::string("is larger than 50 MB, Amazon's limit for email."));
    }
    auto bytes = read_file_bytes(file);
    if (!bytes) return std::unexpected(std::move(bytes.error().message));

    const auto from = parse_mailbox(mail.from);
    if (!from) return std::unexpected(not_an_address_text(mail.from));
    std::vector<Mailbox> to;
    for (const std::string& address : mail.kindle) {
        auto mailbox = parse_mailbox(address);
        if (!mailbox) return std::unexpected(not_an_address_text(address));
        to.push_back(std::move(*mailbox));
    }
    // The message is given the content as a span, so `bytes` stays in scope until send_mail has
    // returned.
    auto message = build_mail(*from, to, mail_subject(file_name), file_name, *bytes, std::time(nullptr));
    if (!message) return std::unexpected(std::move(message.error()));

    // An unusable address or an empty Kindle list has already failed above, without a keyring
    // lookup.
    auto password = read_mail_password(mail);
    if (!password) return std::unexpected(std::move(password.error()));
    auto transport = smtp_transport(mail, *password);
    if (!transport) return std::unexpected(std::move(transport.error()));
    if (auto sent = send_mail(*transport, *message); !sent) return std::unexpected(smtp_error_text(sent.error()));
    return {};
}

}  // namespace lekta::app
