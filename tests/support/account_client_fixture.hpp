#pragma once

// The account client pointed at a test account server on 127.0.0.1, in either of its two
// forms: that server as the default account server, or connected as a server of the user's
// own. Tests that use it run under with-keyring.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "account_server_fixture.hpp"
#include "app/account/account_client_config.hpp"
#include "app/account/account_server.hpp"
#include "app/account/account_session.hpp"

namespace lekta::testing {

// An answer put in place of the server's own.
inline test_server::ScriptedAnswer scripted(int status, std::string body,
                                            std::string content_type = "application/json") {
    test_server::ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.content_type = std::move(content_type);
    return answer;
}
inline test_server::Override answering(test_server::ScriptedAnswer answer) {
    test_server::Override override;
    override.answer = std::move(answer);
    return override;
}

// Which form the client's messages take.
enum class ServerForm { Default, Connected };

inline std::string form_name(const ::testing::TestParamInfo<ServerForm>& info) {
    return info.param == ServerForm::Default ? "DefaultServer" : "ConnectedServer";
}

class AccountClientTest : public test_server::AccountServerTest {
protected:
    void SetUp() override { point_client_at(base_url(), ServerForm::Default); }
    void TearDown() override {
        app::set_connected_server(std::nullopt);
        app::set_account_client_config(app::AccountClientConfig::configured());
    }

    // Requests go to base: as the default server's address, or as the connected server's url
    // (the default address then leads nowhere).
    static void point_client_at(const std::string& base, ServerForm form,
                                std::chrono::milliseconds time_limit = std::chrono::seconds(20)) {
        auto config = app::AccountClientConfig::configured();
        config.json_time_limit = config.transfer_time_limit = config.description_time_limit = time_limit;
        config.connect_time_limit = std::chrono::seconds(5);
        if (form == ServerForm::Default) {
            config.default_server_url = base;
            app::set_connected_server(std::nullopt);
        } else {
            config.default_server_url = "http://127.0.0.1:9";
            app::Server mine = app::default_server();
            mine.url = base;
            app::set_connected_server(mine);
        }
        app::set_account_client_config(config);
    }

    // The session of the current server in the keyring, or "(none)".
    static std::string stored_session() {
        auto session = app::load_session();
        if (!session) return "error: " + session.error();
        return session->value_or("(none)");
    }
    static void store_session_text(const std::string& session) {
        ASSERT_TRUE(app::write_secret(app::session_entry(app::server_base_url()), session));
    }
};

}  // namespace lekta::testing
