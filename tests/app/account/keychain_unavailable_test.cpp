// Every test here runs with a session bus address that leads nowhere, so the secret store
// cannot be reached.
#include <gtest/gtest.h>

#include <cstdlib>

#include "account_server_fixture.hpp"
#include "app/account/account_client_config.hpp"
#include "app/account/account_commands.hpp"
#include "app/account/account_session.hpp"
#include "app/account/secret_store.hpp"
#include "app/account/server_requests.hpp"

namespace lekta::app {
namespace {

// Before libsecret first looks for the bus.
const bool bus_leads_nowhere = ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lekta-test-bus", 1) == 0;

bool is_keychain_text(const std::string& text) { return text.starts_with("The keychain is unavailable: ") && text.size() > 29; }

TEST(KeychainUnavailable, EverySessionStepGivesTheKeychainText) {
    ASSERT_TRUE(bus_leads_nowhere);
    const auto loaded = load_session();
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(is_keychain_text(loaded.error())) << loaded.error();

    const auto forgotten = forget_session();
    ASSERT_FALSE(forgotten);
    EXPECT_TRUE(is_keychain_text(forgotten.error())) << forgotten.error();

    const auto stored = store_session(*read_json(R"({"session":"T"})"), "http://127.0.0.1:9");
    ASSERT_FALSE(stored);
    EXPECT_TRUE(is_keychain_text(stored.error())) << stored.error();

    // A session request fails before it sends anything (nothing listens at the default
    // address of a test build: an attempt would give the unreachable text instead).
    const auto fetched = session_get_json("/v1/account");
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(is_keychain_text(fetched.error())) << fetched.error();

    // A logged-out result whose forgetting fails becomes the keychain text.
    const auto logged_out = forget_session_if_logged_out(std::expected<int, std::string>(std::unexpected(std::string(kLoggedOutText))));
    ASSERT_FALSE(logged_out);
    EXPECT_TRUE(is_keychain_text(logged_out.error())) << logged_out.error();
    const auto other = forget_session_if_logged_out(std::expected<int, std::string>(std::unexpected("other")));
    EXPECT_EQ(other.error(), "other");
}

// The commands that read the session fail with the store's text, send nothing, and sign_out
// does not wake the sync task.
class KeychainUnavailableCommands : public test_server::AccountServerTest {
protected:
    void SetUp() override {
        auto config = AccountClientConfig::configured();
        config.default_server_url = base_url();
        set_account_client_config(config);
        register_account_commands(table_);
    }
    void TearDown() override { set_account_client_config(AccountClientConfig::configured()); }

    std::string call(const std::string& name, std::string_view args = "{}") {
        CommandContext context{*CommandArgs::decode(name, args), nullptr, sync_};
        auto reply = table_.find(name)->body(context);
        if (auto* error = std::get_if<webview::ErrorReply>(&reply)) return "error:" + error->text;
        return std::get<webview::JsonReply>(reply).json;
    }

    CommandTable table_;
    std::shared_ptr<Sync> sync_ = std::make_shared<Sync>();
};

TEST_F(KeychainUnavailableCommands, NothingIsSentAndSyncIsNotWoken) {
    for (const char* name : {"sign_out", "account", "delete_account", "open_billing"}) {
        const std::string answer = call(name, R"({"manage":true})");
        EXPECT_TRUE(answer.starts_with("error:The keychain is unavailable: ")) << name << ": " << answer;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(sync_->wake_signal().pending());
}

}  // namespace
}  // namespace lekta::app
