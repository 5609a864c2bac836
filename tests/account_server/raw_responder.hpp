#pragma once

// A plain socket on 127.0.0.1 for the tests that care about bytes the HTTP library would
// hide or tidy: it records each request exactly as it arrived (header order and spelling
// included) and answers scripted bytes, which need not be HTTP at all.
//
// Connections are served one after the other. A request ends after its headers and the
// Content-Length bytes of body that follow them (no chunked bodies), or when the client
// closes its side.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lekta::test_server {

struct RawScript {
    std::string answer;        // sent as it is; empty: nothing at all
    bool stay_silent = false;  // after the answer, keep the connection open until the client
                               // closes it or the responder stops; else close it
};

class RawResponder {
public:
    // Listens at once; throws std::runtime_error when it cannot.
    explicit RawResponder(RawScript script = {});
    ~RawResponder();
    RawResponder(const RawResponder&) = delete;
    RawResponder& operator=(const RawResponder&) = delete;

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void set_script(RawScript script);
    // The bytes of each request, in arrival order.
    std::vector<std::string> requests() const;
    // True once count requests have arrived, false after the timeout.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void stop();

private:
    void run();
    void serve(int connection);
    // Waits until the socket is readable; false when the responder stops first.
    bool wait_readable(int socket) const;

    int listener_ = -1;
    int wake_[2] = {-1, -1};  // a pipe whose write end stop() closes
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    RawScript script_;
    std::vector<std::string> requests_;
};

}  // namespace lekta::test_server
