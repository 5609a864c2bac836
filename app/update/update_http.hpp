#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace lekta::app {

// One HTTPS GET of the updater, with libcurl's blocking easy interface.
struct UpdateRequest {
    std::string url;
    std::string accept;  // the Accept header
    // Bounds each request (a followed redirect is a request of its own).
    std::chrono::seconds time_limit{300};
    // A larger body ends the transfer with an error.
    std::size_t max_body = 0;
    // A file of trusted certificates in place of the system's; empty for the system's.
    std::string ca_bundle;
};

struct UpdateResponse {
    long status = 0;
    std::string body;
};

// Only https addresses are requested. A redirect is followed, at most 5 times, only when it
// stays on the same scheme, host and port; one to another host fails. Any final status is a
// response; a transfer that fails (no connection, certificate refused, time limit, body too
// large) is an error with libcurl's text.
std::expected<UpdateResponse, std::string> update_get(const UpdateRequest& request);

}  // namespace lekta::app
