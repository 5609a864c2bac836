#pragma once

// Sync tests against the test account server in-process: one account, devices of it signed
// in with sessions of their own, and client time limits fit for a test.

#include <chrono>
#include <memory>
#include <string>

#include "account_server_fixture.hpp"
#include "app/account/account_client_config.hpp"
#include "sync_device.hpp"

namespace lekta::testing {

class SyncServerTest : public test_server::AccountServerTest {
protected:
    static constexpr const char* kEmail = "reader@example.org";

    void SetUp() override {
        auto config = app::AccountClientConfig::configured();
        config.json_time_limit = std::chrono::seconds(20);
        config.connect_time_limit = std::chrono::seconds(5);
        app::set_account_client_config(config);
        account_id = server.create_account({kEmail, "password1"});
    }
    void TearDown() override { app::set_account_client_config(app::AccountClientConfig::configured()); }

    // A new device of the account, signed in with a session of its own.
    std::unique_ptr<SyncDevice> device(app::ServerKind kind = app::ServerKind::Default,
                                       const std::string& name = "device") {
        return std::make_unique<SyncDevice>(base_url(), server.sign_in(kEmail, name), kind);
    }

    std::string account_id;
};

}  // namespace lekta::testing
