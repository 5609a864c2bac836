// Runs under with-keyring: sync with the program's own account access, the session kept in
// gnome-keyring (stored and looked up with secret-tool), against the test account server, in
// process and through lekta-dispatch.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "account_client_fixture.hpp"
#include "app/sync/sync_round.hpp"
#include "curl_request.hpp"
#include "lekta_dispatch_tool.hpp"
#include "run_tool.hpp"
#include "sync_device.hpp"
#include "test_server_program.hpp"

namespace lekta::app {
namespace {

using namespace std::chrono_literals;
using lekta::testing::run_shell;
using lekta::testing::shell_quote;

std::string keyring_lookup(const std::string& base) {
    return run_shell("secret-tool lookup service 'Lekta: account' username " + shell_quote(base) + " 2>/dev/null").out;
}

void keyring_store(const std::string& base, const std::string& session) {
    const auto stored = run_shell("printf %s " + shell_quote(session) +
                                  " | secret-tool store --label=session service 'Lekta: account' username " +
                                  shell_quote(base));
    ASSERT_EQ(stored.status, 0);
}

class KeyringSync : public lekta::testing::AccountClientTest {};

TEST_F(KeyringSync, ASessionRefusalDeletesTheKeyringEntryAndTheNextRoundSendsNothing) {
    server.create_account({"reader@example.org", "password1"});
    keyring_store(base_url(), *server.sign_in("reader@example.org", "desk"));
    lekta::testing::SyncDevice device(base_url(), std::nullopt);
    SyncContext context = device.context();
    context.account = current_account_access;

    EXPECT_TRUE(std::holds_alternative<SyncDone>(sync_round_blocking(context)));
    server.override_next(lekta::testing::answering(test_server::ScriptedAnswer::refusal(401, "session")));
    EXPECT_EQ(sync_status_json(sync_round_blocking(context)), R"({"state":"unavailable"})");
    EXPECT_EQ(keyring_lookup(base_url()), "");
    server.clear_requests();
    EXPECT_EQ(sync_status_json(sync_round_blocking(context)), R"({"state":"unavailable"})");
    EXPECT_TRUE(server.requests().empty());
}

// The test account server as its own program, and lekta-dispatch on a library that names it.
class DispatchSync : public ::testing::Test {
protected:
    std::string control(const std::string& method, const std::string& path, const std::string& body = "{}") {
        return test_server::curl_request(method, base_url_ + path, {"Content-Type: application/json"}, body).body;
    }
    lekta::testing::Dispatched dispatch(const std::string& command, const std::string& args) {
        return lekta::testing::run_lekta_dispatch(library_.path(), command, args);
    }

    lekta::testing::TestServerProgram server_;
    const std::string& base_url_ = server_.base_url();
    lekta::testing::TempFolder library_;
};

TEST_F(DispatchSync, CommandsAnswerAtOnceWhileTheRoundsRequestIsHeld) {
    ASSERT_EQ(dispatch("connect_server", R"({"url":")" + base_url_ + R"("})").status, 0);
    ASSERT_EQ(dispatch("register", R"({"email":"ada@example.org","password":"secret-password"})").status, 0);
    ASSERT_FALSE(keyring_lookup(base_url_).empty());

    control("POST", "/_test/overrides", R"({"path":"/v1/sync","hold":true})");
    const auto status = dispatch("sync_status", "{}");
    EXPECT_EQ(status.status, 0);
    EXPECT_TRUE(status.out == R"({"state":"unavailable"})" || status.out == R"({"state":"working","file":0,"of":0})")
        << status.out;

    // A command that outlasts the start of the round (its own answer comes late): the process
    // answers and ends while the round's request is still held.
    control("POST", "/_test/release");
    control("POST", "/_test/overrides", R"({"path":"/v1/account","delay_ms":1500})");
    const auto started = std::chrono::steady_clock::now();
    const auto account = dispatch("account", "{}");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_EQ(account.status, 0) << account.out;
    EXPECT_TRUE(account.out.starts_with(R"({"email":"ada@example.org",)")) << account.out;
    EXPECT_EQ(control("GET", "/_test/held"), R"({"held":1})") << control("GET", "/_test/requests");
    control("DELETE", "/_test/overrides");
    control("POST", "/_test/release");

    // The settings commands, each in a process of its own.
    EXPECT_EQ(dispatch("set_sync", R"({"on":false})").out, "null");
    EXPECT_EQ(dispatch("keeps_all_books", "{}").out, "false");
    EXPECT_EQ(dispatch("set_keeps_all_books", R"({"keep":true})").out, "null");
    EXPECT_EQ(dispatch("keeps_all_books", "{}").out, "true");
    EXPECT_EQ(dispatch("sync_now", "{}").out, "null");
    EXPECT_EQ(dispatch("sync_with_this_account", "{}").out, "null");
    EXPECT_EQ(dispatch("keeps_all_books", "{}").out, "false");
    const auto refused = dispatch("set_sync", "{}");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.starts_with("invalid args `on` for command `set_sync`: ")) << refused.out;
}

}  // namespace
}  // namespace lekta::app
