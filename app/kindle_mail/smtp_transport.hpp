#pragma once

// The SMTP transport of one delivery or test login, built from the mail settings: a libcurl
// handle set up for the server, its TLS mode and checks, the login and the time-outs. Building
// it opens no connection; each transport serves one exchange (smtp_exchange.hpp).

#include <curl/curl.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/delivery/kindle_settings.hpp"

namespace lekta::app {

// The greeting name: the IPv4 loopback address literal.
inline constexpr std::string_view kSmtpGreetingName = "[127.0.0.1]";

// Hosts whose certificate is accepted unchecked (exact comparison): a server on this machine.
bool is_local_mail_host(std::string_view host);

class SmtpTransport {
public:
    CURL* handle() const { return easy_.get(); }

private:
    struct EasyDeleter {
        void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
    };
    struct UrlDeleter {
        void operator()(CURLU* url) const { curl_url_cleanup(url); }
    };
    friend std::expected<SmtpTransport, std::string> smtp_transport(const MailSettings& mail,
                                                                    const std::string& password);
    std::unique_ptr<CURLU, UrlDeleter> url_;  // before the handle that points at it, so it goes after
    std::unique_ptr<CURL, EasyDeleter> easy_;
};

// Port 465: TLS from the first byte; any other port: STARTTLS, required. TLS 1.2 at least,
// the host's certificate and name checked unless the host is local. The login is PLAIN or
// LOGIN with the user name and password; 60 seconds for the connection and for each reply.
// Fails with "tls error: {cause}" when TLS cannot be set up, "internal client error: {cause}",
// or, for a host or port that makes no address, the text of a connection that failed.
std::expected<SmtpTransport, std::string> smtp_transport(const MailSettings& mail, const std::string& password);

}  // namespace lekta::app
