/*
 * Runs a TCP server on one thread that records each request's raw bytes and sends back a scripted
 * answer. run() accepts a connection and hands it to serve(), and both wait for input through
 * wait_readable(), which also watches a pipe. stop() closes the pipe's write end to end those
 * waits, then joins the thread. The mutex guards the script and the recorded requests, which the
 * test's thread shares.
 */
#include "raw_responder.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <strings.h>

namespace lekta::test_server {
namespace {

// The Content-Length of a request whose headers are complete, or 0.
std::size_t content_length(const std::string& head) {
    // Starting at the first line break skips the request line. serve() passes the head with its
    // last line break, so each header line has an end to find.
    std::size_t start = head.find("\r\n");
    while (start != std::string::npos && start + 2 < head.size()) {
        const std::size_t end = head.find("\r\n", start + 2);
        const std::string line = head.substr(start + 2, end - start - 2);
        constexpr std::string_view name = "content-length:";
        if (line.size() > name.size() && ::strncasecmp(line.c_str(), name.data(), name.size()) == 0)
            return std::strtoull(line.c_str() + name.size(), nullptr, 10);
        start = end;
    }
    return 0;
}

}  // namespace

RawResponder::RawResponder(RawScript script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one and getsockname() reads it back.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("the raw responder cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Started last, when the members are constructed and the port and pipe are ready for run() to
    // use.
    thread_ = std::thread([this] { run(); });
}

RawResponder::~RawResponder() {
    stop();
    ::close(listener_);
    ::close(wake_[0]);
}

void RawResponder::stop() {
    // Makes a second call do nothing, so the destructor can follow an explicit stop().
    if (wake_[1] < 0) return;
    ::close(wake_[1]);  // wakes every poll of the thread
    wake_[1] = -1;
    thread_.join();
}

void RawResponder::set_script(RawScript script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

std::vector<std::string> RawResponder::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool RawResponder::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool RawResponder::wait_readable(int socket) const {
    pollfd polled[2] = {{socket, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (::poll(polled, 2, -1) < 0) {
    }
    // Closing the write end raises a hang-up that stays set, so this and later waits return false,
    // even if the socket has data too.
    return polled[1].revents == 0;
}

void RawResponder::run() {
    while (wait_readable(listener_)) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        serve(connection);
        ::close(connection);
    }
}

void RawResponder::serve(int connection) {
    std::string bytes;
    std::size_t wanted = std::string::npos;  // the whole request's size, once the headers are in
    char buffer[65536];
    while (bytes.size() < wanted) {
        if (!wait_readable(connection)) return;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        const std::size_t head_end = bytes.find("\r\n\r\n");
        // The search covers all bytes so far, so a separator split between two reads is found.
        // With head_end 100 and a Content-Length of 4, wanted is 108.
        if (wanted == std::string::npos && head_end != std::string::npos)
            wanted = head_end + 4 + content_length(bytes.substr(0, head_end + 2));
    }
    RawScript script;
    {
        // Recording comes before sending, so a client that has its answer can rely on requests()
        // holding its request. The script is copied, so set_script() affects only later answers.
        std::lock_guard lock(mutex_);
        requests_.push_back(bytes);
        script = script_;
        arrived_.notify_all();
    }
    std::size_t sent = 0;
    while (sent < script.answer.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process. send() may take only part, hence the loop.
        const ssize_t put = ::send(connection, script.answer.data() + sent, script.answer.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) return;
        sent += static_cast<std::size_t>(put);
    }
    if (!script.stay_silent) return;
    // Silence: drain whatever else comes until the client closes or the responder stops.
    while (wait_readable(connection) && ::recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
}

}  // namespace lekta::test_server
