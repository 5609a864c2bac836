/*
 * Assembles a mail from its addresses, subject and attachment without sending it. The envelope
 * gets bare addresses, while the headers get the same mailboxes in their header form. Text
 * encoding is left to the header functions.
 */
#include "app/kindle_mail/mail_message.hpp"

#include "app/kindle_mail/mail_header_text.hpp"

namespace lekta::app {

std::string attachment_content_type(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    // A name without a full stop has an empty extension and so goes out as plain text, like any
    // ending other than the two below.
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : file_name.substr(dot + 1);
    if (extension == "pdf") return "application/pdf";
    if (extension == "epub") return "application/epub+zip";
    return "text/plain; charset=utf-8";
}

std::expected<MailMessage, std::string> build_mail(const Mailbox& from, const std::vector<Mailbox>& to,
                                                   std::string_view subject, std::string_view file_name,
                                                   std::span<const char> bytes, std::time_t now) {
    if (to.empty()) return std::unexpected(std::string("missing destination address, invalid envelope"));
    MailMessage mail;
    mail.reverse_path = from.address;
    std::string to_header = "To: ";
    // One pass fills both lists, so the "To" header and the envelope name the same recipients in
    // the same order.
    for (std::size_t i = 0; i < to.size(); ++i) {
        if (i > 0) to_header += ", ";
        to_header += mailbox_header_text(to[i]);
        mail.recipients.push_back(to[i].address);
    }
    mail.headers = {
        "From: " + mailbox_header_text(from),
        std::move(to_header),
        "Subject: " + unstructured_header_text(subject),
        "Date: " + rfc5322_date(now),
        "MIME-Version: 1.0",
    };
    // The content type and the disposition both come from `file_name`; the bytes are not
    // inspected.
    mail.attachment = {.content_type = attachment_content_type(file_name),
                       .disposition = attachment_disposition(file_name),
                       .bytes = bytes};
    return mail;
}

}  // namespace lekta::app
