// Every test here runs with a session bus address that leads nowhere, so the secret store
// cannot be reached.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "account_client_fixture.hpp"
#include "app/delivery/delivery_token.hpp"
#include "app/delivery/server_delivery.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

// Before libsecret first looks for the bus.
const bool bus_leads_nowhere = ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lekta-test-bus", 1) == 0;

bool is_keychain_text(const std::string& text) { return text.starts_with("The keychain is unavailable: ") && text.size() > 29; }

class DeliveryWithoutKeychain : public testing::AccountClientTest {};

TEST_F(DeliveryWithoutKeychain, TheKeychainTextAndNoRequest) {
    ASSERT_TRUE(bus_leads_nowhere);
    testing::TempFolder folder;
    std::ofstream(folder / "a.epub") << "EPUB";

    for (const auto form : {testing::ServerForm::Default, testing::ServerForm::Connected}) {
        point_client_at(base_url(), form);
        const auto delivered = deliver_through_server({"a@kindle.com"}, folder / "a.epub", false);
        ASSERT_FALSE(delivered);
        EXPECT_TRUE(is_keychain_text(delivered.error())) << delivered.error();
        const auto state = kindle_delivery_blocking();
        ASSERT_FALSE(state);
        EXPECT_TRUE(is_keychain_text(state.error())) << state.error();
    }
    EXPECT_TRUE(server.requests().empty());

    // The token needs the keychain only with the default server.
    point_client_at(base_url(), testing::ServerForm::Default);
    const auto token = kindle_delivery_token();
    ASSERT_FALSE(token);
    EXPECT_TRUE(is_keychain_text(token.error())) << token.error();
    point_client_at(base_url(), testing::ServerForm::Connected);
    EXPECT_EQ(kindle_delivery_token(), std::nullopt);
}

}  // namespace
}  // namespace lekta::app
