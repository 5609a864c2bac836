#pragma once

// The exchanges over an SMTP transport: sending one mail, and the test login. Both log in
// first and go on only once the server has accepted the login: a server that offers no login
// is refused rather than used without one.

#include <expected>

#include "app/kindle_mail/mail_message.hpp"
#include "app/kindle_mail/smtp_failure.hpp"
#include "app/kindle_mail/smtp_transport.hpp"

namespace lekta::app {

// Connects, logs in and sends the mail in one transaction to every recipient, then quits.
std::expected<void, SmtpFailure> send_mail(SmtpTransport& transport, const MailMessage& mail);

// Connects and logs in exactly as for sending, asks the server whether it still answers (its
// answer is not looked at), then quits.
std::expected<void, SmtpFailure> test_login(SmtpTransport& transport);

}  // namespace lekta::app
