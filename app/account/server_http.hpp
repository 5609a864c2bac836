#pragma once

// One HTTP exchange with an account server, through libcurl's blocking easy interface: a new
// handle per request, http and https only, redirects never followed (a 3xx is an answer like
// any other), TLS peer and host checks always on. Every status comes back as an answer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lekta::app {

// The largest JSON answer body read; a longer one counts as unreadable.
inline constexpr std::size_t kJsonBodyLimit = 10'485'760;

// The limits and trust of one request (an "agent").
struct ServerAgent {
    std::chrono::milliseconds time_limit;
    std::chrono::milliseconds connect_limit;
    std::string extra_ca_file;  // empty: the system's certificates only
};

// Which of the client's overall limits a request runs under.
enum class RequestLimit { Json, Transfer, Description };

// An agent with the configured limit of that kind and the configured connection limit.
ServerAgent server_agent(RequestLimit limit);

enum class HttpMethod { Get, Post, Put, Delete };

// The body of a PUT, streamed from an open file that the caller keeps: `size` bytes from its
// current position.
struct StreamedUpload {
    int fd = -1;
    std::uint64_t size = 0;
};

// Takes each piece of a status-200 body in order, in place of ServerAnswer::body; an error
// text stops the transfer, and the answer comes back BrokenOff with that text.
using BodySink = std::function<std::expected<void, std::string>(std::string_view piece)>;

struct ServerRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // sent with POST only
    StreamedUpload upload;  // sent with PUT only
    // Bytes of a status-200 body kept (or given to the sink) at most; every other status keeps
    // kJsonBodyLimit.
    std::size_t body_limit = kJsonBodyLimit;
    // Where a status-200 body goes; none: into ServerAnswer::body.
    BodySink ok_body_sink;
};

struct ServerAnswer {
    enum class Body {
        Complete,
        TooLong,     // more than the limit arrived; reading stopped there
        BrokenOff,   // the transfer failed after the status and headers
    };
    long status = 0;
    std::string body;
    Body body_state = Body::Complete;
    std::string broken_reason;  // for BrokenOff: libcurl's description

    // The body as the text of a JSON answer: empty unless it arrived whole and is UTF-8.
    std::string readable_text() const;
};

// Sends the request. Fails with the HTTP client's description when the request could not be
// completed up to the answer's status and headers (name lookup, connection, TLS, time limit),
// and before any connection when a header value holds a control character (libcurl would send
// it as it is, and a line break would add headers of its own).
std::expected<ServerAnswer, std::string> send_server_request(const ServerAgent& agent, const ServerRequest& request);

}  // namespace lekta::app
