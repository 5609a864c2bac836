// Runs under with-keyring: lekta-dispatch, one process per command, against the test account
// server running as its own program.

#include <signal.h>
#include <sys/wait.h>
#include <spawn.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lekta_dispatch_tool.hpp"
#include "temp_folder.hpp"

extern char** environ;

namespace lekta::testing {
namespace {

class AccountDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string program = LEKTA_TEST_SERVER;
        const std::string port_file = (scratch_ / "port").string();
        const char* argv[] = {program.c_str(), "--port", "0", "--port-file", port_file.c_str(), nullptr};
        ASSERT_EQ(::posix_spawn(&server_, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        for (int i = 0; i < 500 && !std::filesystem::exists(port_file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(std::filesystem::exists(port_file));
        base_url_ = "http://127.0.0.1:" + std::to_string(std::stoi(read_whole_file(port_file)));
    }
    void TearDown() override {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            int status = 0;
            ::waitpid(server_, &status, 0);
        }
    }

    Dispatched dispatch(const std::string& command, const std::string& args) {
        return run_lekta_dispatch(library_.path(), command, args);
    }

    TempFolder scratch_;
    TempFolder library_;
    pid_t server_ = 0;
    std::string base_url_;
};

TEST_F(AccountDispatch, ConnectRegisterSignOut) {
    const Dispatched connected = dispatch("connect_server", R"({"url":")" + base_url_ + R"("})");
    ASSERT_EQ(connected.status, 0) << connected.out;
    EXPECT_TRUE(connected.out.starts_with(R"({"url":")" + base_url_ + R"(","name":"Lekta test server",)"))
        << connected.out;
    EXPECT_TRUE(std::filesystem::exists(library_ / "server.json"));

    const Dispatched registered =
        dispatch("register", R"({"email":"ada@example.org","password":"secret-password"})");
    ASSERT_EQ(registered.status, 0) << registered.out;
    EXPECT_TRUE(registered.out.starts_with(R"({"email":"ada@example.org","plan":null,)")) << registered.out;

    // The next process finds the chosen server in server.json and the session in the keyring.
    const Dispatched account = dispatch("account", "{}");
    const auto before_seen = [](const std::string& json) { return json.substr(0, json.find("\"seen\"")); };
    EXPECT_EQ(before_seen(account.out), before_seen(registered.out));
    EXPECT_NE(account.out.find(R"("current":true)"), std::string::npos) << account.out;
    EXPECT_EQ(dispatch("sign_out", "{}").out, "null");
    EXPECT_EQ(dispatch("account", "{}").out, "null");
    EXPECT_EQ(dispatch("server", "{}").out.substr(0, connected.out.size()), connected.out);
}

}  // namespace
}  // namespace lekta::testing
