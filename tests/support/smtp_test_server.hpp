#pragma once

// A real mail server for the tests: aiosmtpd (tests/support/smtp-test-server) on 127.0.0.1 at a
// fixed port such as 465 or 587, which is free because each such test runs in a network
// namespace of its own (tests/support/in-own-network). It records what it saw; read-mail reads
// a received message with Python's email package.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "run_tool.hpp"
#include "temp_folder.hpp"

extern char** environ;

namespace lekta::testing {

inline const std::filesystem::path kSmtpSupport = LEKTA_SOURCE_DIR "/tests/support";

// A self-signed certificate for localhost, 127.0.0.1 and ::1, as cert.pem and key.pem.
inline void make_mail_certificate(const std::filesystem::path& folder) {
    run_tool("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost"
             " -addext 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1' -keyout " +
             shell_quote((folder / "key.pem").string()) + " -out " + shell_quote((folder / "cert.pem").string()) +
             " 2>/dev/null");
}

class SmtpTestServer {
public:
    // `options` as smtp-test-server takes them after the port; the certificate is added.
    SmtpTestServer(int port, std::vector<std::string> options) {
        make_mail_certificate(scratch_.path());
        const std::string program = (kSmtpSupport / "smtp-test-server").string();
        std::vector<std::string> args = {"/usr/bin/python3", program, record().string(), std::to_string(port),
                                          "--cert", (scratch_ / "cert.pem").string(),
                                          "--key", (scratch_ / "key.pem").string()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string out = (scratch_ / "out").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned = ::posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) throw std::runtime_error("cannot start smtp-test-server");
        for (int i = 0; i < 1000 && read_whole_file(out).find("ready") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (read_whole_file(out).find("ready") == std::string::npos) {
            throw std::runtime_error("smtp-test-server did not start");
        }
    }
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;
    ~SmtpTestServer() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    std::filesystem::path record() const { return scratch_ / "record"; }

    // The recorded events of one kind ("connect", "ehlo", "auth", "message"), in order.
    std::vector<nlohmann::json> events(const std::string& kind) const {
        std::vector<nlohmann::json> found;
        std::istringstream lines(read_whole_file(record() / "events"));
        for (std::string line; std::getline(lines, line);) {
            nlohmann::json event = nlohmann::json::parse(line);
            if (event["event"] == kind) found.push_back(std::move(event));
        }
        return found;
    }
    std::size_t connections() const { return events("connect").size(); }

    // The raw bytes of the n-th received message (from 1).
    std::string raw_message(int n) const { return read_whole_file(record() / ("message-" + std::to_string(n) + ".eml")); }

    // The n-th message as read-mail reads it; its attachment is written to `attachment` when given.
    nlohmann::json read_message(int n, const std::filesystem::path& attachment = {}) const {
        std::string command = "/usr/bin/python3 " + shell_quote((kSmtpSupport / "read-mail").string()) + " " +
                              shell_quote((record() / ("message-" + std::to_string(n) + ".eml")).string());
        if (!attachment.empty()) command += " " + shell_quote(attachment.string());
        return nlohmann::json::parse(run_tool(command));
    }

private:
    TempFolder scratch_;
    pid_t pid_ = 0;
};

}  // namespace lekta::testing
