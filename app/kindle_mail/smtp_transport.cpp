#include "app/kindle_mail/smtp_transport.hpp"

#include <array>

#include "app/kindle_mail/smtp_failure.hpp"

namespace lekta::app {

namespace {

constexpr long kTimeoutSeconds = 60;

std::string curl_text(CURLcode code) { return curl_easy_strerror(code); }

// The URL of the server, its parts set one by one so that no host text can change where the
// mail goes. The path is the greeting name.
std::expected<CURLU*, std::string> server_url(const MailSettings& mail) {
    CURLU* url = curl_url();
    if (!url) return std::unexpected(std::string("internal client error: ") + curl_text(CURLE_OUT_OF_MEMORY));
    // An IPv6 literal stands in brackets in a URL.
    const std::string host = mail.host.find(':') != std::string::npos ? "[" + mail.host + "]" : mail.host;
    const std::string port = std::to_string(mail.port);
    const std::string path = "/" + std::string(kSmtpGreetingName);
    const std::array<std::pair<CURLUPart, const char*>, 4> parts = {{
        {CURLUPART_SCHEME, mail.port == 465 ? "smtps" : "smtp"},
        {CURLUPART_HOST, host.c_str()},
        {CURLUPART_PORT, port.c_str()},
        {CURLUPART_PATH, path.c_str()},
    }};
    for (const auto& [part, value] : parts) {
        if (const CURLUcode failed = curl_url_set(url, part, value, 0); failed != CURLUE_OK) {
            curl_url_cleanup(url);
            // What connecting to such an address would give.
            return std::unexpected(
                smtp_error_text({.kind = SmtpFailureKind::connection, .reply_code = 0, .cause = curl_url_strerror(failed)}));
        }
    }
    return url;
}

}  // namespace

bool is_local_mail_host(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

std::expected<SmtpTransport, std::string> smtp_transport(const MailSettings& mail, const std::string& password) {
    SmtpTransport transport;
    auto url = server_url(mail);
    if (!url) return std::unexpected(std::move(url.error()));
    transport.url_.reset(*url);
    transport.easy_.reset(curl_easy_init());
    CURL* easy = transport.easy_.get();
    if (!easy) return std::unexpected(std::string("internal client error: ") + curl_text(CURLE_FAILED_INIT));

    const bool local = is_local_mail_host(mail.host);
    const std::array<CURLcode, 4> tls = {
        curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)),
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT)),
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, local ? 0L : 1L),
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, local ? 0L : 2L),
    };
    for (const CURLcode code : tls) {
        if (code != CURLE_OK) return std::unexpected("tls error: " + curl_text(code));
    }
    // The credentials go only through their own options: libcurl never logs them unless
    // verbose output is on, and it never is.
    const std::array<CURLcode, 11> rest = {
        curl_easy_setopt(easy, CURLOPT_CURLU, transport.url_.get()),
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp,smtps"),
        curl_easy_setopt(easy, CURLOPT_USERNAME, mail.username.c_str()),
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str()),
        curl_easy_setopt(easy, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN"),
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds),
        curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, kTimeoutSeconds),
        // A send that stalls for as long is given up as well.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L),
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kTimeoutSeconds),
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L),
    };
    for (const CURLcode code : rest) {
        if (code != CURLE_OK) return std::unexpected("internal client error: " + curl_text(code));
    }
    return transport;
}

}  // namespace lekta::app
