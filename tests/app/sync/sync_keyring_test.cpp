// Runs under with-keyring: sync with the program's own account access, the session kept in
// gnome-keyring (stored and looked up with secret-tool), against the test account server, in
// process and through lekta-dispatch.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "account_client_fixture.hpp"
#include "app/sync/sync_round.hpp"
#include "core/base/sha256.hpp"
#include "core/db/library.hpp"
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

// Sync is run here with the session held in the desktop keyring, under the server's base URL as
// the username. One fixture runs rounds in process and checks that a refused session is also
// removed from the keyring. The other starts the account server as a program and runs every
// command in a lekta-dispatch process of its own, so commands share state only through the library
// folder, the keyring and the server. There the server must be connected and an account registered
// before a command can reach the account.
std::string keyring_lookup(const std::string& base) {
    // The exit status is ignored and error output is dropped, so a missing entry simply reads as
    // an empty string.
    return run_shell("secret-tool lookup service 'Lekta: account' username " + shell_quote(base) + " 2>/dev/null").out;
}

void keyring_store(const std::string& base, const std::string& session) {
    // printf %s adds no newline, so the stored secret is exactly the session. The session and the
    // base URL are quoted because both pass through a shell.
    const auto stored = run_shell("printf %s " + shell_quote(session) +
                                  " | secret-tool store --label=session service 'Lekta: account' username " +
                                  shell_quote(base));
    // A fatal assertion needs a function returning void, and it leaves only this helper: the
    // calling test goes on.
    ASSERT_EQ(stored.status, 0);
}

class KeyringSync : public lekta::testing::AccountClientTest {};

TEST_F(KeyringSync, ASessionRefusalDeletesTheKeyringEntryAndTheNextRoundSendsNothing) {
    server.create_account({"reader@example.org", "password1"});
    keyring_store(base_url(), *server.sign_in("reader@example.org", "desk"));
    lekta::testing::SyncDevice device(base_url(), std::nullopt);
    SyncContext context = device.context();
    // Replaces the device's own account access, which was built without a session, so that the
    // rounds look the session up in the keyring.
    context.account = current_account_access;

    // This round has to succeed first. It shows that the stored session is found and accepted, so
    // the "unavailable" below comes from the refusal and not from a missing entry.
    EXPECT_TRUE(std::holds_alternative<SyncDone>(sync_round_blocking(context)));
    server.override_next(lekta::testing::answering(test_server::ScriptedAnswer::refusal(401, "session")));
    EXPECT_EQ(sync_status_json(sync_round_blocking(context)), R"({"state":"unavailable"})");
    EXPECT_EQ(keyring_lookup(base_url()), "");
    // Forgets the requests of the first two rounds, so that any request seen below would come from
    // the third.
    server.clear_requests();
    EXPECT_EQ(sync_status_json(sync_round_blocking(context)), R"({"state":"unavailable"})");
    EXPECT_TRUE(server.requests().empty());
}

// The test account server as its own program, and lekta-dispatch on a library that names it.
class DispatchSync : public ::testing::Test {
protected:
    // Talks to the server's own test paths as well, to set overrides, release held requests and
    // count them. Only the body comes back, so a failed control request goes unnoticed here.
    std::string control(const std::string& method, const std::string& path, const std::string& body = "{}") {
        return test_server::curl_request(method, base_url_ + path, {"Content-Type: application/json"}, body).body;
    }
    lekta::testing::Dispatched dispatch(const std::string& command, const std::string& args) {
        return lekta::testing::run_lekta_dispatch(library_.path(), command, args);
    }

    lekta::testing::TestServerProgram server_;
    // Bound to the URL of server_, which must therefore stay declared above it: members are
    // initialised in the order of their declaration.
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
    // Both answers are right, because the round runs beside the command and may or may not have
    // reported "working" when the status is read.
    EXPECT_TRUE(status.out == R"({"state":"unavailable"})" || status.out == R"({"state":"working","file":0,"of":0})")
        << status.out;

    // A command that outlasts the start of the round (its own answer comes late): the process
    // answers and ends while the round's request is still held.
    control("POST", "/_test/release");
    // The command's own answer takes 1.5 s, which gives the round time to send its request before
    // the process ends.
    control("POST", "/_test/overrides", R"({"path":"/v1/account","delay_ms":1500})");
    const auto started = std::chrono::steady_clock::now();
    const auto account = dispatch("account", "{}");
    // The limit leaves room for the delay and for starting the process. Nothing releases the
    // round's request before this check.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_EQ(account.status, 0) << account.out;
    EXPECT_TRUE(account.out.starts_with(R"({"email":"ada@example.org",)")) << account.out;
    EXPECT_EQ(control("GET", "/_test/held"), R"({"held":1})") << control("GET", "/_test/requests");
    // The overrides go before the release, so that requests from the commands below get ordinary
    // answers.
    control("DELETE", "/_test/overrides");
    control("POST", "/_test/release");

    // The settings commands, each in a process of its own.
    EXPECT_EQ(dispatch("set_sync", R"({"on":false})").out, "null");
    EXPECT_EQ(dispatch("keeps_all_books", "{}").out, "false");
    EXPECT_EQ(dispatch("set_keeps_all_books", R"({"keep":true})").out, "null");
    EXPECT_EQ(dispatch("keeps_all_books", "{}").out, "true");
    EXPECT_EQ(dispatch("sync_now", "{}").out, "null");
    EXPECT_EQ(dispatch("sync_with_this_account", "{}").out, "null");
    // The keep row written three commands earlier was deleted by sync_with_this_account, which
    // shows across processes as the default.
    EXPECT_EQ(dispatch("keeps_all_books", "{}").out, "false");
    const auto refused = dispatch("set_sync", "{}");
    EXPECT_EQ(refused.status, 1);
    // The tool prints the bare message and signals the failure by its exit status, without the
    // "error:" prefix that SyncDevice puts in front.
    EXPECT_TRUE(refused.out.starts_with("invalid args `on` for command `set_sync`: ")) << refused.out;
}

TEST_F(DispatchSync, DownloadBookBringsTheAccountsFileIntoTheLibraryFolder) {
    ASSERT_EQ(dispatch("connect_server", R"({"url":")" + base_url_ + R"("})").status, 0);
    ASSERT_EQ(dispatch("register", R"({"email":"ada@example.org","password":"secret-password"})").status, 0);
    // Sync stays off, so that only the command talks to the server.
    ASSERT_EQ(dispatch("set_sync", R"({"on":false})").out, "null");
    const std::string session = keyring_lookup(base_url_);
    const std::string bytes = "bytes of a book that another device uploaded";
    const std::string sha = sha256_hex(bytes);
    // Plays the other device: the upload uses this account's session, and the path names the file
    // by the SHA-256 of its bytes.
    const auto put = test_server::curl_request("PUT", base_url_ + "/v1/files/" + sha,
                                               {"X-Lekta-Session: " + session, "Content-Type: application/octet-stream"}, bytes);
    ASSERT_EQ(put.status, 200);
    {
        // The block closes the library and gives up its lock before the next process opens the
        // same folder.
        auto library = open_library(library_.path()).value();
        auto guard = library->lock().value();
        ASSERT_TRUE(guard->connection
                        .execute("INSERT INTO books (id, uuid, metadata) VALUES (7, 'u7', '{\"title\":\"T\",\"authors\":[],\"language\":null,\"publisher\":null,\"description\":null,\"identifiers\":[],\"series\":null,\"series_index\":null,\"tags\":[],\"published\":null}')")
                        .has_value());
        // The item's key 'u7' is the uuid of book 7, which ties the two rows together. The "f:"
        // field describes the file with this hash and the "u:" field marks it as uploaded, each
        // with stamp 1.
        const std::string fields = R"({"f:)" + sha + R"(":[{"ext":"azw3","format":"azw3","protection":"none"},1],"u:)" +
                                   sha + R"(":[true,1]})";
        ASSERT_TRUE(guard->connection
                        .execute("INSERT INTO sync_items (kind, key, fields, dirty) VALUES ('book', 'u7', ?1, '[]')", fields)
                        .has_value());
    }

    const auto downloaded = dispatch("download_book", R"({"id":7})");
    ASSERT_EQ(downloaded.status, 0) << downloaded.out;
    // The folder is the first two hex digits of the hash and the extension comes from the "f:"
    // field: a hash starting with ab12 is stored as books/ab/ab12....azw3.
    const std::string stored = "books/" + sha.substr(0, 2) + "/" + sha + ".azw3";
    EXPECT_NE(downloaded.out.find(R"("path":")" + (library_.path() / stored).string() + R"(")"), std::string::npos)
        << downloaded.out;
    EXPECT_TRUE(downloaded.out.ends_with(R"("elsewhere":[]})")) << downloaded.out;
    EXPECT_EQ(lekta::testing::read_whole_file(library_.path() / stored), bytes);

    EXPECT_EQ(dispatch("download_book", R"({"id":9999})").out, "not found: book 9999");
    EXPECT_EQ(dispatch("download_book", R"({"id":7})").out,
              "This file is not in your Lekta Account yet. Open Lekta on the device that has it.");
}

}  // namespace
}  // namespace lekta::app
