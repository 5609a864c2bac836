#pragma once

// Why an SMTP exchange failed, and the user's text for it.

#include <curl/curl.h>

#include <string>

namespace lekta::app {

enum class SmtpFailureKind { transient, permanent, response, internal, connection, network, tls };

struct SmtpFailure {
    SmtpFailureKind kind;
    int reply_code = 0;  // the server's reply code for transient and permanent failures
    std::string cause;   // the server's reply text, or the client's description; may be empty
};

// Sorts a failed libcurl transfer: the server's last reply when it was 4xx or 5xx, else the
// kind of libcurl's code (a refused STARTTLS counts as a TLS failure whatever the reply).
// `reply_text` is that reply's text, `detail` libcurl's own description of the failure.
SmtpFailure smtp_failure_of(CURLcode code, int last_reply_code, const std::string& reply_text,
                            const std::string& detail);

// "permanent error (550): {cause}", "tls error: {cause}", "Connection error", ...
std::string describe_smtp_failure(const SmtpFailure& failure);

// The user's text: a refused login (530, 534, 535) gets the app-password hint with the
// description in parentheses, anything else "The mail server could not be used: {description}".
std::string smtp_error_text(const SmtpFailure& failure);

}  // namespace lekta::app
