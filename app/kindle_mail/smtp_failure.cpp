/*
 * Sorts a failed libcurl transfer into a kind with a cause, and words it for the user. The
 * server's last reply is looked at before libcurl's code, which decides the kind only when that
 * reply does not. smtp_error_text wraps the description from describe_smtp_failure, whose opening
 * words depend on the kind.
 */
#include "app/kindle_mail/smtp_failure.hpp"

namespace lekta::app {

namespace {

SmtpFailureKind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            return SmtpFailureKind::tls;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        // Grouped with the connection failures, as server_url does for a host or port it cannot
        // set.
        case CURLE_URL_MALFORMAT:
            return SmtpFailureKind::connection;
        case CURLE_OPERATION_TIMEDOUT:
            return SmtpFailureKind::network;
        case CURLE_WEIRD_SERVER_REPLY:
            return SmtpFailureKind::response;
        // A libcurl code without a case above is reported as an internal error.
        default:
            return SmtpFailureKind::internal;
    }
}

std::string kind_text(const SmtpFailure& failure) {
    switch (failure.kind) {
        case SmtpFailureKind::transient: return "transient error (" + std::to_string(failure.reply_code) + ")";
        case SmtpFailureKind::permanent: return "permanent error (" + std::to_string(failure.reply_code) + ")";
        case SmtpFailureKind::response: return "response error";
        case SmtpFailureKind::internal: return "internal client error";
        case SmtpFailureKind::connection: return "Connection error";
        case SmtpFailureKind::network: return "network error";
        case SmtpFailureKind::tls: return "tls error";
    }
    // Reached only when kind holds a value outside the enumerators. The switch has no default, so
    // compilers can warn about a kind that was added but not handled.
    return "internal client error";
}

}  // namespace

SmtpFailure smtp_failure_of(CURLcode code, int last_reply_code, const std::string& reply_text,
                            const std::string& detail) {
    // A refused STARTTLS can leave a reply such as 454, which without the first test would be
    // reported as transient. A last reply of 250 fails the range test, so libcurl's code decides
    // and the stored reply code is 0.
    if (code != CURLE_USE_SSL_FAILED && last_reply_code >= 400 && last_reply_code < 600) {
        return {last_reply_code < 500 ? SmtpFailureKind::transient : SmtpFailureKind::permanent, last_reply_code,
                reply_text};
    }
    return {kind_of(code), 0, detail.empty() ? std::string(curl_easy_strerror(code)) : detail};
}

std::string describe_smtp_failure(const SmtpFailure& failure) {
    std::string text = kind_text(failure);
    // An empty cause adds no colon, so the text ends after the kind.
    if (!failure.cause.empty()) text += ": " + failure.cause;
    return text;
}

std::string smtp_error_text(const SmtpFailure& failure) {
    // Only these two kinds carry a server reply code. A permanent 550 is a reply too, but it is
    // not about the login and gets the general text.
    const bool reply = failure.kind == SmtpFailureKind::transient || failure.kind == SmtpFailureKind::permanent;
    if (reply && (failure.reply_code == 530 || failure.reply_code == 534 || failure.reply_code == 535)) {
        return "The mail server did not accept the user name or password. Gmail, iCloud and Yahoo need an app "
               "password, not your normal one. (" + describe_smtp_failure(failure) + ")";
    }
    return "The mail server could not be used: " + describe_smtp_failure(failure);
}

}  // namespace lekta::app
