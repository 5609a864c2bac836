/*
 * Carries out one blocking HTTP exchange per call with a libcurl handle of its own. While
 * curl_easy_perform runs, curl calls back into on_header, on_body and, for a PUT, on_upload, which
 * share one Exchange; on_header has to record the status before on_body can choose its limit and
 * target. A failure before the headers are complete is returned as an error. After that the caller
 * gets an answer, whose body_state tells whether the body arrived whole.
 */
#include "app/account/server_http.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "app/account/account_client_config.hpp"
#include "core/base/unicode.hpp"

namespace lekta::app {

namespace {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The state of one transfer, shared by the callbacks and read by send_server_request once curl is
// done. The callbacks can only stop curl with a bare return value, so they leave the cause here.
struct Exchange {
    CURL* handle = nullptr;
    std::size_t ok_body_limit = 0;
    // Points into the caller's request. Without a callable sink the body is collected in `body`.
    const BodySink* ok_body_sink = nullptr;
    bool headers_complete = false;
    long status = 0;
    std::string body;
    std::uint64_t received = 0;
    bool too_long = false;
    std::string sink_error;
    StreamedUpload upload;
    std::uint64_t sent = 0;
    std::string upload_error;
};

// Called once per header line; the empty line ends a block of headers. Informational (1xx)
// blocks come before the real answer's.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(exchange->handle, CURLINFO_RESPONSE_CODE, &status);
        // Skipping lower codes keeps a 100 or 103 block from being taken for the answer, which
        // would make on_body judge the body by the wrong status.
        if (status >= 200) {
            exchange->status = status;
            exchange->headers_complete = true;
        }
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const std::size_t bytes = size * count;
    const bool ok = exchange->status == 200;
    const std::size_t limit = ok ? exchange->ok_body_limit : kJsonBodyLimit;
    // Subtracting cannot wrap, because `received` grows only by pieces that fit, and adding the
    // sizes could overflow. With a limit of 100 and 90 received, 10 more bytes pass and 11 stop
    // the transfer.
    if (bytes > limit - exchange->received) {
        exchange->too_long = true;
        return 0;  // stops the transfer
    }
    exchange->received += bytes;
    // Only a 200 body goes to the sink, piece by piece; `body` then stays empty. Error answers are
    // collected instead, so their text can still be read.
    if (ok && exchange->ok_body_sink && *exchange->ok_body_sink) {
        if (auto taken = (*exchange->ok_body_sink)(std::string_view(data, bytes)); !taken) {
            exchange->sink_error = std::move(taken.error());
            return 0;
        }
        return bytes;
    }
    exchange->body.append(data, bytes);
    return bytes;
}

// Reads the next piece of a PUT body from the file; never more than the announced size.
std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const std::uint64_t left = exchange->upload.size - exchange->sent;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, size * count));
    // Zero tells curl that the upload is complete.
    if (wanted == 0) return 0;
    for (;;) {
        // Reads from the descriptor's current position. A short read is fine, since curl asks
        // again for the rest.
        const ssize_t got = ::read(exchange->upload.fd, buffer, wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Fewer bytes than announced (the file shrank) or a failed read.
            exchange->upload_error = got < 0 ? "the file could not be read" : "the file ended early";
            return CURL_READFUNC_ABORT;
        }
        exchange->sent += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
}

// Adds the configured certificate file to the system's trusted ones.
CURLcode trust_extra_certificates(CURL*, void* ssl_ctx, void* file) {
    // The store still belongs to the SSL context and must not be freed here.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (X509_STORE_load_locations(store, static_cast<const char*>(file), nullptr) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

// A line break inside a value would start a header line of its own. Bytes from 0x80 up pass, so
// UTF-8 text is let through.
bool holds_control_character(std::string_view value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

ServerAgent server_agent(RequestLimit limit) {
    // The configuration is fetched on each call, and only the overall time limit depends on the
    // kind of request.
    const AccountClientConfig config = account_client_config();
    ServerAgent agent;
    switch (limit) {
        case RequestLimit::Json: agent.time_limit = config.json_time_limit; break;
        case RequestLimit::Transfer: agent.time_limit = config.transfer_time_limit; break;
        case RequestLimit::Description: agent.time_limit = config.description_time_limit; break;
    }
    agent.connect_limit = config.connect_time_limit;
    agent.extra_ca_file = config.extra_ca_file;
    return agent;
}

std::string ServerAnswer::readable_text() const {
    // Empty text stands for a body that is incomplete or not UTF-8, so a caller that parses JSON
    // refuses it without looking at body_state.
    if (body_state != Body::Complete || !is_valid_utf8(body)) return {};
    return body;
}

std::expected<ServerAnswer, std::string> send_server_request(const ServerAgent& agent, const ServerRequest& request) {
    std::unique_ptr<curl_slist, CurlSlistDeleter> headers;
    auto add_header = [&headers](const std::string& line) {
        // curl_slist_append returns the head of the list, which is new for the first line, so
        // ownership is handed over and taken back around the call.
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    };
    for (const auto& [name, value] : request.headers) {
        if (holds_control_character(name) || holds_control_character(value))
            return std::unexpected("the header " + name + " holds a control character and cannot be sent");
        add_header(name + ": " + value);
    }
    // No "Expect: 100-continue" pause before larger bodies.
    add_header("Expect:");

    std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected("could not start an HTTP request");
    CURL* h = curl.get();
    Exchange exchange;
    exchange.handle = h;
    exchange.ok_body_limit = request.body_limit;
    exchange.ok_body_sink = &request.ok_body_sink;
    exchange.upload = request.upload;
    char error_text[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is returned as an answer with its 3xx status, so the request and its headers go
    // to no other address.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // This limit covers the whole exchange, body included, so long transfers need the larger
    // allowance of their own RequestLimit.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(agent.time_limit.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(agent.connect_limit.count()));
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Lekta/" LEKTA_VERSION);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    if (!agent.extra_ca_file.empty()) {
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, trust_extra_certificates);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, agent.extra_ca_file.c_str());
    }
    switch (request.method) {
        case HttpMethod::Get: curl_easy_setopt(h, CURLOPT_HTTPGET, 1L); break;
        case HttpMethod::Post:
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            // curl keeps only the pointer, so the body has to stay unchanged until the transfer
            // ends. The explicit size lets it hold zero bytes.
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            break;
        case HttpMethod::Put:
            curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
            // Announces the length in advance; on_upload aborts when the file turns out shorter.
            curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.upload.size));
            curl_easy_setopt(h, CURLOPT_READFUNCTION, on_upload);
            curl_easy_setopt(h, CURLOPT_READDATA, &exchange);
            break;
        case HttpMethod::Delete: curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE"); break;
    }
    // curl does not copy the list. `headers` is declared before `curl` and is therefore freed
    // after the handle that refers to it.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = curl_easy_perform(h);
    // The most specific text wins: the cause noted by on_upload, then curl's detailed message,
    // then the general one for the code. Otherwise a shrunken file would be reported merely as an
    // aborted transfer.
    const std::string reason = !exchange.upload_error.empty() ? exchange.upload_error
                               : error_text[0]                ? error_text
                                                              : curl_easy_strerror(code);
    // Without complete headers there is no status to report. A timeout halfway through a 200 body
    // passes this test and becomes an answer with status 200 and the state BrokenOff.
    if (!exchange.headers_complete) {
        if (code == CURLE_OK) return std::unexpected("the answer ended before its headers");
        return std::unexpected(reason);
    }
    ServerAnswer answer;
    answer.status = exchange.status;
    answer.body = std::move(exchange.body);
    // Both stops made by on_body also reach curl as a write error, so they are tested before the
    // code; otherwise an overlong body would look like a broken connection.
    if (exchange.too_long) {
        answer.body_state = ServerAnswer::Body::TooLong;
    } else if (!exchange.sink_error.empty()) {
        answer.body_state = ServerAnswer::Body::BrokenOff;
        answer.broken_reason = std::move(exchange.sink_error);
    } else if (code != CURLE_OK) {
        answer.body_state = ServerAnswer::Body::BrokenOff;
        answer.broken_reason = reason;
    }
    return answer;
}

}  // namespace lekta::app
