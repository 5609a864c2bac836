// Runs under with-keyring: lekta-dispatch, one process per command, against the test account
// server running as its own program.

#include <string>

#include <gtest/gtest.h>

#include "lekta_dispatch_tool.hpp"
#include "temp_folder.hpp"
#include "test_server_program.hpp"

namespace lekta::testing {
namespace {

class AccountDispatch : public ::testing::Test {
protected:
    Dispatched dispatch(const std::string& command, const std::string& args) {
        return run_lekta_dispatch(library_.path(), command, args);
    }

    TestServerProgram server_;
    const std::string base_url_ = server_.base_url();
    TempFolder library_;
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
