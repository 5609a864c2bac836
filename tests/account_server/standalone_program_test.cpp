// lekta-test-server as the end-to-end tests run it: a port file, HTTP or HTTPS, the /_test/
// control routes, and a clean stop on SIGTERM.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "account_server_fixture.hpp"
#include "curl_request.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta::test_server {
namespace {

// Runs the server program as a child process for the length of one test. The constructor returns
// once the port is known, url() builds addresses from it, and the destructor stops the child
// unless the test has already called terminate().
class StandaloneServer {
public:
    explicit StandaloneServer(const std::optional<TlsFiles>& tls = std::nullopt) {
        // Port 0 leaves the choice of a free port to the system, so the real number has to come
        // back through the port file.
        std::vector<std::string> arguments = {LEKTA_TEST_SERVER, "--port", "0", "--port-file", port_file().string()};
        if (tls) arguments.insert(arguments.end(), {"--tls", tls->certificate.string(), tls->key.string()});
        // These pointers refer to the strings in arguments, which must not be changed or moved
        // until the spawn is done. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // posix_spawn returns the error number itself. The child inherits this process's
        // environment.
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start lekta-test-server");
        // The file appears whole once the server listens.
        for (int i = 0; i < 3000 && !std::filesystem::exists(port_file()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The wait above ends after 3000 rounds of 10 ms, about 30 seconds, whether or not the
        // file has appeared. stoi throws when the text does not start with a number.
        port_ = std::stoi(testing::read_whole_file(port_file()));
        scheme_ = tls ? "https" : "http";
    }
    ~StandaloneServer() {
        if (pid_ > 0) terminate();
    }

    std::string url(const std::string& path) const {
        return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Sends SIGTERM and gives the exit status.
    int terminate() {
        ::kill(pid_, SIGTERM);
        // waitpid fills in the raw wait status, so callers need WIFEXITED and WEXITSTATUS to read
        // it. Waiting also reaps the child.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Marks the child as gone, so the destructor does not signal a process id that may belong
        // to another process by then.
        pid_ = -1;
        return status;
    }

private:
    std::filesystem::path port_file() const { return folder_ / "port"; }

    // Members are destroyed after the destructor's body, so the child has stopped before its
    // folder goes.
    testing::TempFolder folder_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string scheme_;
};

// Throws on a body that is not JSON, which fails the calling test.
nlohmann::json parsed(const CurlAnswer& answer) { return nlohmann::json::parse(answer.body); }

TEST(StandaloneProgram, ServesHttpIsDrivenThroughControlAndStopsOnSigterm) {
    StandaloneServer server;
    EXPECT_EQ(parsed(curl_request("GET", server.url("/v1/server")))["protocol"], 1);

    // Each control call must answer 200; the path and body are printed when one does not.
    const auto control = [&](const std::string& method, const std::string& path, const nlohmann::json& body) {
        const CurlAnswer answer = curl_json(method, server.url(path), body.dump());
        EXPECT_EQ(answer.status, 200) << path << " " << answer.body;
        return parsed(answer);
    };
    // The fixed clock makes the "seen" time below predictable, and the nested patch changes only
    // the name within the description.
    control("POST", "/_test/settings", {{"clock", 1700000000}, {"description", {{"name", "Home"}}}});
    EXPECT_EQ(parsed(curl_request("GET", server.url("/v1/server")))["name"], "Home");
    control("POST", "/_test/accounts", {{"email", "ada@example.org"}, {"password", "secret-password"}});
    control("POST", "/_test/account",
            {{"email", "ada@example.org"}, {"plan", {{"until", 1800000000}, {"ends", false}, {"late", true}}}});
    const std::string session =
        control("POST", "/_test/sessions", {{"email", "ada@example.org"}, {"device", "Desk"}})["session"];
    const nlohmann::json account = parsed(curl_json("GET", server.url("/v1/account"), std::nullopt, session));
    EXPECT_EQ(account["plan"]["late"], true);
    EXPECT_EQ(account["devices"][0]["seen"], 1700000000);

    curl_json("POST", server.url("/v1/login"), R"({"email":"bob@example.org","language":"de"})");
    const auto codes = parsed(curl_request("GET", server.url("/_test/codes?email=bob@example.org")))["codes"];
    ASSERT_EQ(codes.size(), 1u);
    const nlohmann::json requests = parsed(curl_request("GET", server.url("/_test/requests")))["requests"];
    // The four are two GET /v1/server, one GET /v1/account and the POST /v1/login, so index 3 is
    // the login.
    ASSERT_EQ(requests.size(), 4u) << "control requests are not logged";
    EXPECT_EQ(requests[3]["target"], "/v1/login");

    control("POST", "/_test/overrides",
            {{"path", "/v1/sender"}, {"status", 503}, {"body", "down"}, {"content_type", "text/plain"}});
    const CurlAnswer overridden = curl_request("GET", server.url("/v1/sender"), {"Authorization: Bearer t"});
    EXPECT_EQ(overridden.status, 503);
    EXPECT_EQ(overridden.body, "down");

    // A held answer does not keep the server from stopping.
    control("POST", "/_test/overrides", {{"hold", true}});
    // This request blocks until the server lets it go, so it needs its own thread. Polling
    // /_test/held makes sure that it has arrived before the signal is sent.
    auto held = std::async(std::launch::async, [&] { return curl_request("GET", server.url("/v1/server")); });
    while (parsed(curl_request("GET", server.url("/_test/held")))["held"] != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int status = server.terminate();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Stopping releases the held request with its normal answer instead of cutting the connection.
    EXPECT_EQ(held.get().status, 200);
}

TEST(StandaloneProgram, ServesHttpsWithTheGivenCertificate) {
    const TlsFiles tls = test_certificate("server");
    StandaloneServer server(tls);
    CurlOptions trusting;
    // The server's own certificate serves as the trusted one, so curl's verification can succeed
    // without a system authority.
    trusting.trusted_certificate = tls.certificate;
    const CurlAnswer answer = curl_request("GET", server.url("/v1/server"), {}, std::nullopt, trusting);
    EXPECT_EQ(answer.result, CURLE_OK);
    EXPECT_EQ(parsed(answer)["protocol"], 1);
    EXPECT_EQ(curl_request("POST", server.url("/_test/reset"), {}, "", trusting).status, 200);
    const int status = server.terminate();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(StandaloneProgram, RefusesBadArguments) {
    // In turn: no arguments, no port file, a port that is not a number, and an option without its
    // value. Each must end with exit status 2.
    for (const std::string arguments : {"", "--port 0", "--port x --port-file /tmp/p", "--port 0 --port-file"}) {
        const std::string command = std::string(LEKTA_TEST_SERVER) + " " + arguments + " 2>/dev/null";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << arguments;
    }
}

}  // namespace
}  // namespace lekta::test_server
