#pragma once

// Accounts of the test account server on 127.0.0.1 and an account access for each, with its
// session held in the test instead of the keyring: several people of one circle in one test.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account_server_fixture.hpp"
#include "app/account/account_access.hpp"
#include "app/circles/circle_steps.hpp"
#include "app/circles/relay.hpp"
#include "curl_request.hpp"
#include "random_ids.hpp"

namespace lekta::testing {

// A session held for one access, with the times it was read.
struct HeldSession {
    std::optional<std::string> session;
    int reads = 0;
};

class CircleAccounts : public test_server::AccountServerTest {
  protected:
    void SetUp() override {
        server.change_settings(
            [](test_server::Settings& settings) { settings.clock = 1700000000; });
        ada_session = sign_up("ada@example.org");
        bob_session = sign_up("bob@example.org");
    }

    std::string sign_up(const std::string& email) {
        server.create_account({email, std::nullopt});
        return server.sign_in(email, "device of " + email).value();
    }

    // An access to the test server under that session (none: nobody signed in), worded as a
    // connected server unless asked otherwise.
    app::AccountAccess access(std::optional<std::string> session,
                              app::ServerKind kind = app::ServerKind::Connected) {
        auto held = std::make_shared<HeldSession>(HeldSession{std::move(session)});
        sessions.push_back(held);
        app::AccountAccess access;
        access.base_url = base_url();
        access.kind = kind;
        access.load_session = [held]() -> std::expected<std::optional<std::string>, std::string> {
            ++held->reads;
            return held->session;
        };
        access.forget_session = [held]() -> std::expected<void, std::string> {
            held->session.reset();
            return {};
        };
        return access;
    }
    app::AccountAccess ada() { return access(ada_session); }
    app::AccountAccess bob() { return access(bob_session); }

    // A circle of that kind that ada started and bob joined; its id.
    std::string circle_of_ada_and_bob(const std::string& kind = "family") {
        EXPECT_EQ(error_of(app::create_circle_blocking(ada(), kind, "Ours")), "(answered null)");
        const nlohmann::json circles = value_of(app::circles_blocking(ada()))["circles"];
        const std::string circle = circles.back()["id"];
        EXPECT_EQ(error_of(app::invite_to_circle_blocking(ada(), circle, "bob@example.org", "en")),
                  "(answered true)");
        const std::string invitation =
            value_of(app::circles_blocking(bob()))["invitations"].back()["id"];
        EXPECT_EQ(error_of(app::accept_invitation_blocking(bob(), invitation)), "(answered null)");
        return circle;
    }

    // The value of a relay's JSON answer; fails the test on an error.
    static nlohmann::json value_of(const app::RelayResult& result) {
        EXPECT_TRUE(result) << result.error();
        return result ? nlohmann::json::parse(*result) : nlohmann::json();
    }
    static std::string error_of(const app::RelayResult& result) {
        return result ? "(answered " + *result + ")" : result.error();
    }

    // Bytes put into the owner's account as a synced file.
    void put_file(const std::string& session, const std::string& bytes) {
        const auto answer = test_server::curl_request(
            "PUT", base_url() + "/v1/files/" + test_server::sha256_hex(bytes),
            {"X-Lekta-Session: " + session}, bytes);
        ASSERT_EQ(answer.status, 200) << answer.body;
    }

    // Ada's synced book `uuid` with an EPUB file and a cover in her account.
    void ada_has_book(const std::string& uuid, const std::string& epub, const std::string& cover) {
        put_file(ada_session, epub);
        put_file(ada_session, cover);
        const auto field = [](nlohmann::json value) {
            return nlohmann::json::array({std::move(value), 1});
        };
        ASSERT_TRUE(server.put_sync_item(
            "ada@example.org", "book", uuid,
            {{"title", field("Dune")},
             {"authors", field(nlohmann::json::array({"Frank Herbert"}))},
             {"cover", field({{"ext", "jpg"}, {"sha", test_server::sha256_hex(cover)}})},
             {"f:" + test_server::sha256_hex(epub), field({{"ext", "epub"},
                                                           {"format", "epub"},
                                                           {"protection", "none"},
                                                           {"size", epub.size()}})}}));
    }

    std::string ada_session, bob_session;
    std::vector<std::shared_ptr<HeldSession>> sessions;
};

}  // namespace lekta::testing
