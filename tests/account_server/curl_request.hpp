#pragma once

// One HTTP request through libcurl, as the program's own client makes them, for the server's
// tests: what came back is kept whole (status, header lines, body bytes, curl's result), so a
// test sees what the server put on the wire.

#include <curl/curl.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lekta::test_server {

struct CurlOptions {
    std::optional<std::filesystem::path> trusted_certificate;  // for https
    long timeout_ms = 30000;
};

struct CurlAnswer {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::vector<std::string> header_lines;  // as received, without line ends
    std::string body;

    bool has_header_line(const std::string& line) const {
        for (const auto& received : header_lines)
            if (received == line) return true;
        return false;
    }
};

// headers: "Name: value", sent in this order.
inline CurlAnswer curl_request(const std::string& method, const std::string& url,
                               const std::vector<std::string>& headers = {},
                               const std::optional<std::string>& body = std::nullopt, const CurlOptions& options = {}) {
    CurlAnswer answer;
    CURL* curl = curl_easy_init();
    curl_slist* header_list = nullptr;
    for (const auto& header : headers) header_list = curl_slist_append(header_list, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeout_ms);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    if (options.trusted_certificate) curl_easy_setopt(curl, CURLOPT_CAINFO, options.trusted_certificate->c_str());
    const auto write_body = +[](char* data, std::size_t size, std::size_t count, void* user) {
        static_cast<CurlAnswer*>(user)->body.append(data, size * count);
        return size * count;
    };
    const auto write_header = +[](char* data, std::size_t size, std::size_t count, void* user) {
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) static_cast<CurlAnswer*>(user)->header_lines.push_back(line);
        return size * count;
    };
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, write_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    answer.result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(header_list);
    curl_easy_cleanup(curl);
    return answer;
}

// A JSON request with the session, the usual shape of the client's calls.
inline CurlAnswer curl_json(const std::string& method, const std::string& url, const std::optional<std::string>& body,
                            const std::optional<std::string>& session = std::nullopt) {
    std::vector<std::string> headers;
    if (body) headers.push_back("Content-Type: application/json");
    if (session) headers.push_back("X-Lekta-Session: " + *session);
    return curl_request(method, url, headers, body);
}

}  // namespace lekta::test_server
