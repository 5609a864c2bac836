#pragma once

// One mail carrying one book: the header lines, the envelope, a short text part and the book
// as an attachment. The attachment's bytes are not copied: the message only points at them.

#include <ctime>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/kindle_mail/mailbox.hpp"

namespace lekta::app {

// The text of the first part of every mail.
inline constexpr std::string_view kMailBodyText = "Sent from Lekta.";

struct MailAttachment {
    std::string content_type;
    std::string disposition;       // "attachment; filename=..."
    std::span<const char> bytes;   // owned by the caller, alive while the mail is sent
};

struct MailMessage {
    std::string reverse_path;             // the sender's address
    std::vector<std::string> recipients;  // one address per To mailbox
    std::vector<std::string> headers;     // "Name: value" lines, in order, without line ends
    MailAttachment attachment;
};

// The content type of an attachment by its file name's extension (exact, lower case):
// application/pdf, application/epub+zip, else text/plain in UTF-8.
std::string attachment_content_type(std::string_view file_name);

// The mail from `from` to every mailbox of `to` in one To header, with the subject, the date
// of `now` and MIME version 1.0, and the file as its attachment. Refused without any
// recipient: "missing destination address, invalid envelope".
std::expected<MailMessage, std::string> build_mail(const Mailbox& from, const std::vector<Mailbox>& to,
                                                   std::string_view subject, std::string_view file_name,
                                                   std::span<const char> bytes, std::time_t now);

}  // namespace lekta::app
