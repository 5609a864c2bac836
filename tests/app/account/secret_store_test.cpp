// Runs under with-keyring: a private session bus with an unlocked gnome-keyring.
#include "app/account/secret_store.hpp"

#include <gtest/gtest.h>

#include "app/account/account_server.hpp"
#include "app/account/account_session.hpp"
#include "run_tool.hpp"

namespace lekta::app {
namespace {

// The tests in this file share one keyring, so a test that uses this entry deletes it again before
// it ends.
const SecretEntry kEntry{"Lekta: account", "http://127.0.0.1:4000"};

// A read as text: the secret, "(none)", or the error.
std::string shown(const std::expected<std::optional<std::string>, std::string>& read) {
    // An error has to stay apart from an empty entry, or a store that cannot be reached would look
    // like one with nothing in it.
    if (!read) return "error: " + read.error();
    return read->value_or("(none)");
}

// secret-tool, the desktop's own client of the store.
// Its output; a lookup that finds nothing prints nothing.
std::string secret_tool(const std::vector<std::string>& args, const std::string& input = "") {
    std::string command = "secret-tool";
    // Service names contain spaces, as in "Lekta: account", and have to reach the tool as one
    // argument.
    for (const auto& arg : args) command += " " + testing::shell_quote(arg);
    // The tool exits with a failure when a lookup finds nothing; "|| true" turns that into a plain
    // empty output.
    return testing::run_tool("(" + command + " || true)", input);
}

// The second write replaces the first instead of adding an entry, and the secret comes back with
// its UTF-8 bytes intact.
TEST(SecretStore, StoresReadsAndDeletes) {
    ASSERT_EQ(shown(read_secret(kEntry)), "(none)");
    ASSERT_TRUE(write_secret(kEntry, "first"));
    ASSERT_TRUE(write_secret(kEntry, "tok\xC3\xA9n 2"));
    EXPECT_EQ(shown(read_secret(kEntry)), "tok\xC3\xA9n 2");
    // Another user name or service is another entry.
    EXPECT_EQ(shown(read_secret({"Lekta: account", "http://127.0.0.1:4001"})), "(none)");
    EXPECT_EQ(shown(read_secret({"Lekta: Send to Kindle", kEntry.username})), "(none)");

    ASSERT_TRUE(delete_secret(kEntry));
    EXPECT_EQ(shown(read_secret(kEntry)), "(none)");
    EXPECT_TRUE(delete_secret(kEntry)) << "nothing stored counts as deleted";
}

// Service and username together are the key for both programs. The entry planted under a label of
// its own is still found, so the label plays no part in the lookup.
TEST(SecretStore, SharesEntriesWithSecretTool) {
    secret_tool({"store", "--label=planted", "service", kEntry.service, "username", kEntry.username}, "planted");
    EXPECT_EQ(shown(read_secret(kEntry)), "planted");

    ASSERT_TRUE(write_secret(kEntry, "ours"));
    EXPECT_EQ(secret_tool({"lookup", "service", kEntry.service, "username", kEntry.username}), "ours");

    ASSERT_TRUE(delete_secret(kEntry));
    EXPECT_EQ(secret_tool({"lookup", "service", kEntry.service, "username", kEntry.username}), "");
}

TEST(SecretStore, TheSessionOfEachServerIsItsOwnEntry) {
    // server_base_url() follows the connected server, so that has to be cleared before the default
    // address is taken.
    set_connected_server(std::nullopt);
    const std::string default_url = server_base_url();
    ASSERT_TRUE(store_session(*read_json(R"({"session":"D"})"), default_url));
    Server mine = default_server();
    mine.url = "http://127.0.0.1:4000";
    // The address is passed in, so this stores under the other server while the default one is
    // still in use.
    ASSERT_TRUE(store_session(*read_json(R"({"session":"M","other":1})"), *mine.url));

    EXPECT_EQ(shown(load_session()), "D");
    // load_session and forget_session take no address: they go by the connected server. Switching
    // it is enough to turn "D" into "M", and forgetting "M" leaves "D" in place.
    set_connected_server(mine);
    EXPECT_EQ(shown(load_session()), "M");
    EXPECT_EQ(secret_tool({"lookup", "service", "Lekta: account", "username", "http://127.0.0.1:4000"}), "M");
    ASSERT_TRUE(forget_session());
    EXPECT_EQ(shown(load_session()), "(none)");
    set_connected_server(std::nullopt);
    EXPECT_EQ(shown(load_session()), "D");

    // A login answer without a text session stores nothing.
    for (const char* answer : {R"({"session":5})", R"({"session":null})", R"({})", R"(["x"])", R"("x")"}) {
        // The session must be a text: a number, null, a missing key and answers that are no object
        // all give the same error.
        const auto stored = store_session(*read_json(answer), default_url);
        ASSERT_FALSE(stored) << answer;
        EXPECT_EQ(stored.error(), "Lekta's server gave an answer that makes no sense: no session");
    }
    // "D" was stored under the address these answers were given for, so finding it shows that a
    // refused answer neither replaces nor removes the session already there.
    EXPECT_EQ(shown(load_session()), "D");
}

}  // namespace
}  // namespace lekta::app
