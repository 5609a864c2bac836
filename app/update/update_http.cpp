/*
 * Fetches one https address with libcurl and returns the final status and body. Redirects are
 * followed by hand, one transfer for each hop, and a target's scheme, host and port must match
 * those of the first address before it is requested. Received bytes go through a callback that
 * enforces the size limit. Curl's handles and lists sit in unique_ptrs with their own deleters, so
 * early returns release them.
 */
#include "app/update/update_http.hpp"

#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace lekta::app {
namespace {

constexpr int max_redirects = 5;

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

struct BodySink {
    std::string* body;
    std::size_t max_body;
    bool too_large = false;
};

// Curl calls this for each piece of the body. With a limit of 10 and 8 bytes stored, a piece of 2
// is appended and a piece of 3 is refused.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t bytes = size * count;
    if (sink->body->size() + bytes > sink->max_body) {
        sink->too_large = true;
        return 0;  // makes curl stop with a write error
    }
    sink->body->append(data, bytes);
    return bytes;
}

// The scheme, host and port of an address, lower-cased by curl's parser; none when it does
// not parse.
std::optional<std::string> origin_of(const std::string& url) {
    std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    std::string origin;
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* raw = nullptr;
        // Fills in the scheme's default port, so an https address without a port compares equal to
        // the same one with :443. Without the flag curl reports the absent port as an error.
        const unsigned flags = part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0;
        if (curl_url_get(handle.get(), part, &raw, flags) != CURLUE_OK) return std::nullopt;
        std::unique_ptr<char, CurlTextDeleter> text(raw);
        origin += text.get();
        origin += '|';
    }
    return origin;
}

struct OneAnswer {
    long status = 0;
    std::string redirect;  // the Location of a 3xx answer, resolved
};

std::expected<OneAnswer, std::string> get_once(const UpdateRequest& request, const std::string& url,
                                               std::string& body) {
    std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected("could not start an HTTP request");
    std::unique_ptr<curl_slist, CurlSlistDeleter> headers;
    const std::string accept = "Accept: " + request.accept;
    headers.reset(curl_slist_append(nullptr, accept.c_str()));

    char error_text[CURL_ERROR_SIZE] = {};
    BodySink sink{&body, request.max_body};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are left to update_get, which checks the target before anything is sent to it.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for timeouts, which matters when transfers run on worker
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(request.time_limit.count()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Lekta/" LEKTA_VERSION);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    if (!request.ca_bundle.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_bundle.c_str());

    const CURLcode code = curl_easy_perform(h);
    // Tested before the curl code, since the refusal in write_body arrives there as a mere write
    // error.
    if (sink.too_large)
        return std::unexpected("the answer from " + url + " is larger than " + std::to_string(request.max_body) +
                               " bytes");
    if (code != CURLE_OK)
        return std::unexpected("request to " + url + " failed: " +
                               std::string(error_text[0] ? error_text : curl_easy_strerror(code)));
    OneAnswer answer;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    if (answer.status >= 300 && answer.status < 400) {
        // Curl fills this in when it does not follow redirects itself. The text belongs to the
        // handle, so it is copied before the handle goes.
        char* location = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            answer.redirect = location;
    }
    return answer;
}

}  // namespace

std::expected<UpdateResponse, std::string> update_get(const UpdateRequest& request) {
    const auto origin = origin_of(request.url);
    if (!origin || !std::string_view(*origin).starts_with("https|"))
        return std::unexpected("not an https address: " + request.url);
    std::string url = request.url;
    for (int redirects = 0;; ++redirects) {
        UpdateResponse response;
        auto answer = get_once(request, url, response.body);
        if (!answer) return std::unexpected(answer.error());
        response.status = answer->status;
        // A 3xx answer without a target also ends here and is returned as it is.
        if (answer->redirect.empty()) return response;
        // Five redirects are followed and a sixth is refused, so there are at most six requests,
        // each with its own time limit.
        if (redirects == max_redirects) return std::unexpected("too many redirects from " + request.url);
        // The scheme is part of the origin, so a step down to http is refused too, as is a target
        // that does not parse.
        if (origin_of(answer->redirect) != origin)
            return std::unexpected("refused a redirect to another host: " + answer->redirect);
        url = answer->redirect;
    }
}

}  // namespace lekta::app
