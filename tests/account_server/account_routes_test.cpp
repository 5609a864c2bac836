// The login, account, billing and delivery routes, through libcurl against a real listener.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "account_server_fixture.hpp"
#include "curl_request.hpp"

namespace lekta::test_server {
namespace {

// The body is parsed, and nlohmann::json sorts object members, so tests that care about member
// order compare the raw text instead.
struct Reply {
    long status;
    nlohmann::json body;
};

class AccountRoutes : public AccountServerTest {
protected:
    // A failed transfer is recorded without stopping the test, and parsing then throws if the
    // answer is not JSON. Every route called through here must therefore answer with JSON,
    // refusals included.
    Reply call(const std::string& method, const std::string& path, const std::optional<std::string>& body,
               const std::optional<std::string>& session = std::nullopt) {
        const CurlAnswer answer = curl_json(method, base_url() + path, body, session);
        EXPECT_EQ(answer.result, CURLE_OK) << method << " " << path;
        return {answer.status, nlohmann::json::parse(answer.body)};
    }
    Reply post(const std::string& path, const nlohmann::json& body, const std::optional<std::string>& session = {}) {
        return call("POST", path, body.dump(), session);
    }
    Reply get(const std::string& path, const std::optional<std::string>& session = {}) {
        return call("GET", path, std::nullopt, session);
    }
    Reply remove(const std::string& path, const std::optional<std::string>& session = {}) {
        return call("DELETE", path, std::nullopt, session);
    }
    // Returns an empty string when the answer holds no session, so a failed sign-in shows up as a
    // wrong status here and as refused requests later.
    std::string session_of(const Reply& reply) {
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.body.value("session", "");
    }
    // The password is fixed, and tests that sign in again or change it repeat the same text.
    std::string register_account(const std::string& email, const std::string& device = "Laptop") {
        return session_of(
            post("/v1/register", {{"device", device}, {"email", email}, {"password", "secret-password"}}));
    }
};

// Comparing with this checks the whole body, so an answer carrying any member besides the error
// code fails. The inner braces are read as a name and value pair, which makes the result an
// object.
const nlohmann::json refused(const std::string& code) { return {{"error", code}}; }

// Signs one account in by three routes and checks that each gives its own session and its own
// device entry, listed in order of sign-in.
TEST_F(AccountRoutes, RegisterThenSignInByPasswordAndByMailedCode) {
    const std::string first = register_account("ada@example.org", "Laptop");
    const std::string second = session_of(post(
        "/v1/login/password", {{"device", "Desk"}, {"email", "ada@example.org"}, {"password", "secret-password"}}));

    // Asking for a code does not sign in; the code comes from the server's record of mailed codes
    // and is redeemed below.
    EXPECT_EQ(post("/v1/login", {{"email", "ada@example.org"}, {"language", "pl"}}).status, 200);
    const auto codes = server.codes_mailed("ada@example.org");
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].language, "pl");
    EXPECT_EQ(codes[0].code.size(), 6u);
    const std::string third = session_of(
        post("/v1/login/verify", {{"code", codes[0].code}, {"device", "Phone"}, {"email", "ada@example.org"}}));
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);

    // The clock is set only after all three sign-ins, so the next request is the one made at this
    // time. Only the device that asks is expected to carry it.
    server.change_settings([](Settings& settings) { settings.clock = 1700000000; });
    const Reply account = get("/v1/account", second);
    ASSERT_EQ(account.status, 200);
    EXPECT_EQ(account.body["email"], "ada@example.org");
    EXPECT_TRUE(account.body["plan"].is_null());
    EXPECT_TRUE(account.body["deletes"].is_null());
    EXPECT_EQ(account.body["customer"], false);
    // A reference into the parsed reply, valid as long as account lives.
    const auto& devices = account.body["devices"];
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0]["name"], "Laptop");
    EXPECT_EQ(devices[1]["name"], "Desk");
    EXPECT_EQ(devices[2]["name"], "Phone");
    // The request used the second session, so only "Desk" is marked current.
    EXPECT_EQ(devices[0]["current"], false);
    EXPECT_EQ(devices[1]["current"], true);
    EXPECT_EQ(devices[2]["current"], false);
    EXPECT_EQ(devices[1]["seen"], 1700000000) << "the asking device is seen by the server clock";
    // The ids go into the path of the device route unescaped, so they must hold only characters
    // that need no percent-encoding there.
    for (const auto& device : devices)
        EXPECT_TRUE(device["id"].get<std::string>().find_first_not_of(
                        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") == std::string::npos);

    // A used code does not sign in twice.
    EXPECT_EQ(post("/v1/login/verify", {{"code", codes[0].code}, {"device", "Phone"}, {"email", "ada@example.org"}})
                  .body,
              refused("code"));
}

// Sets the plan, customer mark and deletion time from the control side, then checks the exact text
// the account route gives.
TEST_F(AccountRoutes, TheAccountMembersFollowTheControl) {
    const std::string session = register_account("ada@example.org");
    AccountChange change;
    // The three values appear in the answer as until, ends and late, in that order.
    change.plan = Plan{1800000000, true, false};
    change.customer = true;
    change.deletes = std::optional<std::int64_t>(1900000000);
    ASSERT_TRUE(server.change_account("ada@example.org", change));
    // Fetched as text, because parsing would lose the member order that the comparison checks.
    const std::string text = curl_json("GET", base_url() + "/v1/account", std::nullopt, session).body;
    const nlohmann::json account = nlohmann::json::parse(text);
    // The id and seen values differ from run to run, so they are taken from the answer itself.
    // Their place and form are checked here, not their values.
    EXPECT_EQ(text,
              R"({"email":"ada@example.org","plan":{"until":1800000000,"ends":true,"late":false},)"
              R"("deletes":1900000000,"customer":true,"devices":[{"id":")" +
                  account["devices"][0]["id"].get<std::string>() + R"(","name":"Laptop","seen":)" +
                  std::to_string(account["devices"][0]["seen"].get<std::int64_t>()) + R"(,"current":true}]})");
}

// Covers three ways a session ends: its own logout, removal of its device by another session, and
// deletion of the account.
TEST_F(AccountRoutes, LogoutAndDeviceRemovalEndSessions) {
    const std::string laptop = register_account("ada@example.org", "Laptop");
    const std::string desk = server.sign_in("ada@example.org", "Desk").value();
    const std::string phone = server.sign_in("ada@example.org", "Phone").value();

    // The body must be an empty object, since the route refuses anything else with a 400.
    EXPECT_EQ(post("/v1/logout", nlohmann::json::object(), laptop).status, 200);
    EXPECT_EQ(get("/v1/account", laptop).body, refused("session"));

    const nlohmann::json devices = get("/v1/account", desk).body["devices"];
    ASSERT_EQ(devices.size(), 2u) << "the logged-out device is gone";
    // With the laptop gone the list is Desk at 0 and Phone at 1.
    const std::string phone_id = devices[1]["id"];
    // Removing the phone ends its session but leaves the session that asked working, as the next
    // two checks show.
    EXPECT_EQ(remove("/v1/devices/" + phone_id, desk).body, nlohmann::json::object());
    EXPECT_EQ(get("/v1/account", phone).status, 401);
    EXPECT_EQ(get("/v1/account", desk).status, 200);
    // A second removal of the same id is refused, so the call is not silently repeatable.
    EXPECT_EQ(remove("/v1/devices/" + phone_id, desk).body, refused("device"));
    // The route also matches an empty id. The "device" code shows that the request reached the
    // handler and was not turned away as an unknown path.
    const Reply empty_id = remove("/v1/devices/", desk);
    EXPECT_EQ(empty_id.status, 404);
    EXPECT_EQ(empty_id.body, refused("device"));

    EXPECT_EQ(remove("/v1/account", desk).body, nlohmann::json::object());
    EXPECT_EQ(get("/v1/account", desk).status, 401);
    // The account itself must be gone, not just its session.
    EXPECT_FALSE(server.account("ada@example.org"));
}

// The send entry lacks its delivery headers and the device id does not exist, yet both must give
// 401. That shows the session check runs before the handler's own checks.
TEST_F(AccountRoutes, EverySessionRouteRefusesAMissingOrUnknownSession) {
    const struct {
        std::string method, path;
        std::optional<std::string> body;
    } routes[] = {
        {"GET", "/v1/account", std::nullopt},
        {"POST", "/v1/account/password", R"({"new_password":"another-one","password":"secret-password"})"},
        {"POST", "/v1/logout", "{}"},
        {"DELETE", "/v1/devices/abc", std::nullopt},
        {"DELETE", "/v1/account", std::nullopt},
        {"POST", "/v1/billing/checkout", "{}"},
        {"POST", "/v1/billing/portal", "{}"},
        {"POST", "/v1/send", "book"},
        {"GET", "/v1/sender", std::nullopt},
    };
    // Gives the refused requests a real account that they could have damaged.
    register_account("ada@example.org");
    for (const auto& route : routes) {
        // No session and an unknown one must get the same answer on each route.
        for (const std::optional<std::string>& session : {std::optional<std::string>(), std::optional<std::string>("nope")}) {
            const Reply reply = call(route.method, route.path, route.body, session);
            EXPECT_EQ(reply.status, 401) << route.method << " " << route.path;
            EXPECT_EQ(reply.body, refused("session")) << route.method << " " << route.path;
        }
    }
    // The table includes deleting the account, so its survival shows that the refusals came before
    // any effect.
    EXPECT_TRUE(server.account("ada@example.org")) << "nothing was done";
}

// Each case arranges a fresh server, sends one well-formed request and checks status and code. The
// wrong code "000000x" has seven characters, so it can never equal a mailed code of six.
TEST_F(AccountRoutes, RefusalsThatComeFromTheState) {
    const struct {
        std::string name;
        // May be left empty when the default settings are enough.
        std::function<void(AccountServer&)> arrange;
        std::string path;
        nlohmann::json body;
        long status;
        std::string code;
    } cases[] = {
        {"login without @", {}, "/v1/login", {{"email", "ada"}, {"language", "en"}}, 400, "email"},
        {"wrong code", [](AccountServer&) {}, "/v1/login/verify",
         {{"code", "000000x"}, {"device", "D"}, {"email", "ada@example.org"}}, 401, "code"},
        {"wrong password", [](AccountServer& s) { s.create_account({"ada@example.org", "secret-password"}); },
         "/v1/login/password", {{"device", "D"}, {"email", "ada@example.org"}, {"password", "wrong"}}, 401, "password"},
        {"too many tries",
         [](AccountServer& s) {
             s.create_account({"ada@example.org", "secret-password"});
             // With no tries allowed even the right password is refused, so the limit is checked
             // before the password decides the answer.
             s.change_settings([](Settings& settings) { settings.password_tries = 0; });
         },
         "/v1/login/password", {{"device", "D"}, {"email", "ada@example.org"}, {"password", "secret-password"}}, 429,
         "too_many_tries"},
        {"register without @", {}, "/v1/register", {{"device", "D"}, {"email", "ada"}, {"password", "secret-password"}},
         400, "email"},
        {"registration closed",
         [](AccountServer& s) { s.change_settings([](Settings& settings) { settings.description.registration = "closed"; }); },
         "/v1/register", {{"device", "D"}, {"email", "ada@example.org"}, {"password", "secret-password"}}, 403,
         "registration_closed"},
        {"no invite",
         [](AccountServer& s) {
             // Registration by invite with a code on offer, while the request carries none.
             s.change_settings([](Settings& settings) {
                 settings.description.registration = "invite";
                 settings.invites = {"WELCOME"};
             });
         },
         "/v1/register", {{"device", "D"}, {"email", "ada@example.org"}, {"password", "secret-password"}}, 403, "invite"},
        {"unknown invite",
         [](AccountServer& s) {
             // The request sends "welcome" against "WELCOME", so the refusal also shows that
             // invite codes are matched by case.
             s.change_settings([](Settings& settings) {
                 settings.description.registration = "invite";
                 settings.invites = {"WELCOME"};
             });
         },
         "/v1/register",
         {{"device", "D"}, {"email", "ada@example.org"}, {"invite", "welcome"}, {"password", "secret-password"}}, 403,
         "invite"},
        {"weak password", {}, "/v1/register", {{"device", "D"}, {"email", "ada@example.org"}, {"password", "1234567"}},
         400, "weak_password"},
        {"address taken", [](AccountServer& s) { s.create_account({"ada@example.org", std::nullopt}); }, "/v1/register",
         {{"device", "D"}, {"email", "ada@example.org"}, {"password", "secret-password"}}, 409, "email_taken"},
    };
    for (const auto& test : cases) {
        // Drops the accounts and settings of the case before, so the cases do not depend on their
        // order.
        server.reset();
        // Calling an empty std::function throws, hence the test first.
        if (test.arrange) test.arrange(server);
        const Reply reply = post(test.path, test.body);
        EXPECT_EQ(reply.status, test.status) << test.name;
        EXPECT_EQ(reply.body, refused(test.code)) << test.name;
    }
}

// A code is mailed to an unknown address under every registration mode. The mode decides only at
// verification, where "open" creates the account and the others refuse.
TEST_F(AccountRoutes, SignInByCodeForAnUnknownAddressFollowsRegistration) {
    const struct {
        std::string registration;
        long status;
        nlohmann::json error;
    } cases[] = {{"open", 200, nullptr}, {"closed", 403, "registration_closed"}, {"invite", 403, "not_invited"}};
    for (const auto& test : cases) {
        server.reset();
        server.change_settings([&](Settings& settings) { settings.description.registration = test.registration; });
        post("/v1/login", {{"email", "new@example.org"}, {"language", "en"}});
        // Throws if no code was mailed, so the closed and invite cases also prove that the mail
        // went out.
        const Reply reply = post("/v1/login/verify", {{"code", server.last_code("new@example.org").value()},
                                                      {"device", "D"},
                                                      {"email", "new@example.org"}});
        EXPECT_EQ(reply.status, test.status) << test.registration;
        // A successful answer has no error member, so the null default matches the nullptr in the
        // "open" row.
        EXPECT_EQ(reply.body.value("error", nlohmann::json()), test.error) << test.registration;
        // Only the successful sign-in may leave an account behind.
        EXPECT_EQ(server.account("new@example.org").has_value(), test.status == 200) << test.registration;
    }
}

// Checks both sides of the limit. A code made at 1000 with a lifetime of 60 is still good at 1060
// and expired at 1061.
TEST_F(AccountRoutes, CodesExpireAfterTheirLifetime) {
    server.change_settings([](Settings& settings) {
        settings.clock = 1000;
        settings.code_lifetime = 60;
    });
    post("/v1/login", {{"email", "ada@example.org"}, {"language", "en"}});
    // The clock is one second past the last good moment.
    server.change_settings([](Settings& settings) { settings.clock = 1061; });
    const nlohmann::json body = {
        {"code", server.last_code("ada@example.org").value()}, {"device", "D"}, {"email", "ada@example.org"}};
    const Reply late = post("/v1/login/verify", body);
    EXPECT_EQ(late.status, 410);
    EXPECT_EQ(late.body, refused("code_expired"));
    // Moving the clock back lets the same code be tried again. It succeeds, so the expired attempt
    // did not use the code up.
    server.change_settings([](Settings& settings) { settings.clock = 1060; });
    EXPECT_EQ(post("/v1/login/verify", body).status, 200);
}

// The first registration uses up the code, and the second is refused with it.
TEST_F(AccountRoutes, AnInviteCodeOpensRegistrationOnce) {
    server.change_settings([](Settings& settings) {
        settings.description.registration = "invite";
        settings.invites = {"WELCOME"};
    });
    const nlohmann::json body = {
        {"device", "D"}, {"email", "ada@example.org"}, {"invite", "WELCOME"}, {"password", "secret-password"}};
    EXPECT_EQ(post("/v1/register", body).status, 200);
    nlohmann::json again = body;
    // A different address, so the refusal cannot come from the address being taken.
    again["email"] = "bob@example.org";
    EXPECT_EQ(post("/v1/register", again).body, refused("invite"));
}

// With two tries allowed, both wrong passwords are answered as wrong. The third attempt is refused
// for the count alone, although its password is right.
TEST_F(AccountRoutes, TooManyWrongPasswordsLockTheAccount) {
    server.create_account({"ada@example.org", "secret-password"});
    server.change_settings([](Settings& settings) { settings.password_tries = 2; });
    nlohmann::json body = {{"device", "D"}, {"email", "ada@example.org"}, {"password", "wrong"}};
    EXPECT_EQ(post("/v1/login/password", body).body, refused("password"));
    EXPECT_EQ(post("/v1/login/password", body).body, refused("password"));
    body["password"] = "secret-password";
    EXPECT_EQ(post("/v1/login/password", body).body, refused("too_many_tries"));
}

// The order matters: the two refused changes come first, and the third still gives the old
// password as the current one, which proves that neither took effect.
TEST_F(AccountRoutes, ChangingThePassword) {
    const std::string session = register_account("ada@example.org");
    EXPECT_EQ(post("/v1/account/password", {{"new_password", "another-one"}, {"password", "wrong"}}, session).body,
              refused("password"));
    // The current password is right here, so the refusal concerns only the new one, which has five
    // characters.
    EXPECT_EQ(post("/v1/account/password", {{"new_password", "short"}, {"password", "secret-password"}}, session).body,
              refused("weak_password"));
    EXPECT_EQ(
        post("/v1/account/password", {{"new_password", "another-one"}, {"password", "secret-password"}}, session).body,
        nlohmann::json::object());
    // Signing in afresh shows that the new password was stored, not merely accepted.
    EXPECT_EQ(post("/v1/login/password", {{"device", "D"}, {"email", "ada@example.org"}, {"password", "another-one"}})
                  .status,
              200);
}

// Walks one account through three states: no plan, where only checkout works; subscribed customer,
// where only the portal works; and billing switched off, where the portal is refused too.
TEST_F(AccountRoutes, BillingPages) {
    const std::string session = register_account("ada@example.org");
    // Each call posts again, so reading body and status separately makes two requests.
    const auto page = [&](const std::string& which) { return post("/v1/billing/" + which, nlohmann::json::object(), session); };

    EXPECT_TRUE(page("checkout").body["url"].get<std::string>().starts_with("https://pay.invalid/"));
    EXPECT_EQ(page("portal").body, refused("billing_missing"));
    // A running plan blocks checkout, while the customer mark is what opens the portal.
    AccountChange subscribed;
    subscribed.plan = Plan{1800000000, false, false};
    subscribed.customer = true;
    server.change_account("ada@example.org", subscribed);
    EXPECT_EQ(page("checkout").body, refused("already_subscribed"));
    EXPECT_EQ(page("checkout").status, 409);
    EXPECT_TRUE(page("portal").body["url"].get<std::string>().starts_with("https://pay.invalid/"));
    // The account is still a customer, so this refusal comes from the server setting and takes
    // precedence.
    server.change_settings([](Settings& settings) { settings.description.billing = false; });
    EXPECT_EQ(page("portal").body, refused("billing"));
    EXPECT_EQ(page("portal").status, 404);
}

// The rows cover, in order: a member left out, an extra one, a wrong type, a repeated member, text
// after the object, an empty body, null for an optional member, an array instead of an object, and
// a member where none is allowed.
TEST_F(AccountRoutes, BodiesAreCheckedStrictly) {
    const std::string session = register_account("ada@example.org");
    const struct {
        std::string path, body;
    } cases[] = {
        {"/v1/login", R"({"email":"a@b"})"},
        {"/v1/login", R"({"email":"a@b","language":"en","extra":1})"},
        {"/v1/login", R"({"email":"a@b","language":5})"},
        {"/v1/login", R"({"email":"a@b","email":"c@d","language":"en"})"},
        {"/v1/login", R"({"email":"a@b","language":"en"} x)"},
        {"/v1/login", ""},
        {"/v1/register", R"({"device":"D","email":"a@b","invite":null,"password":"secret-password"})"},
        {"/v1/logout", "[]"},
        {"/v1/billing/checkout", R"({"plan":"year"})"},
    };
    for (const auto& test : cases) {
        // The session is sent on every row, so the logout and billing rows get past the access
        // check and fail on the body.
        const Reply reply = call("POST", test.path, test.body, session);
        EXPECT_EQ(reply.status, 400) << test.body;
        EXPECT_EQ(reply.body, refused("bad_request")) << test.body;
    }
    // Several rows name this address, so an empty list shows that the body was refused before any
    // code was mailed.
    EXPECT_TRUE(server.codes_mailed("a@b").empty());
    EXPECT_EQ(get("/v1/account", session).status, 200) << "the bad logout ended nothing";
}

TEST_F(AccountRoutes, TheServerDescription) {
    const Reply described = get("/v1/server");
    EXPECT_EQ(described.status, 200);
    EXPECT_EQ(described.body["protocol"], 1);
    EXPECT_EQ(described.body["name"], "Lekta test server");
    EXPECT_EQ(described.body["login"], nlohmann::json::array({"email_code", "password"}));
    // The count catches members added or dropped, so a change to the description's members must be
    // matched here.
    EXPECT_EQ(described.body.size(), 11u);

    // The protocol number sits beside the description in the settings, not inside it. Both changes
    // must show in the next answer without a restart.
    server.change_settings([](Settings& settings) {
        settings.protocol = 2;
        settings.description.family_size = 3;
    });
    EXPECT_EQ(get("/v1/server").body["protocol"], 2);
    EXPECT_EQ(get("/v1/server").body["family_size"], 3);
    // This hides the description altogether, whatever the other settings say.
    server.change_settings([](Settings& settings) { settings.builtin_description = true; });
    const Reply builtin = get("/v1/server");
    EXPECT_EQ(builtin.status, 404);
    EXPECT_EQ(builtin.body, refused("not_found"));
}

// Sends one upload with every header and one with only the required ones, then compares the
// server's records with what was sent.
TEST_F(AccountRoutes, DeliveryRecordsTheUploadAsSent) {
    const std::string session = register_account("ada@example.org");
    const CurlAnswer sent =
        curl_request("POST", base_url() + "/v1/send",
                     {"Content-Type: application/octet-stream", "X-Lekta-To: a@kindle.example,b@kindle.example",
                      "X-Lekta-Name: My%20Book%2Eepub", "Authorization: Bearer tok", "X-Lekta-Session: " + session,
                      "X-Lekta-Test: yes"},
                     std::string("PK\0\x01", 4));
    EXPECT_EQ(sent.status, 200);
    EXPECT_EQ(sent.body, "{}");
    // A bearer token stands in for a session.
    const CurlAnswer with_token =
        curl_request("POST", base_url() + "/v1/send",
                     {"X-Lekta-To: c@kindle.example", "X-Lekta-Name: b", "Authorization: Bearer tok"}, "x");
    EXPECT_EQ(with_token.status, 200);

    // Uploads are listed in order of arrival, so 0 is the full request and 1 the one with only a
    // token.
    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 2u);
    // One header with a comma between the addresses becomes two entries.
    EXPECT_EQ(uploads[0].to, (std::vector<std::string>{"a@kindle.example", "b@kindle.example"}));
    // "%20" is decoded to a space and "%2E" to a full stop.
    EXPECT_EQ(uploads[0].name, "My Book.epub");
    EXPECT_EQ(uploads[0].test, "yes");
    EXPECT_EQ(uploads[0].token, "tok");
    // When token and session are both sent, both are kept; neither replaces the other.
    EXPECT_EQ(uploads[0].session, session);
    // The explicit length keeps the zero byte and what follows it, which a plain literal would cut
    // off at "PK".
    EXPECT_EQ(uploads[0].body, std::string("PK\0\x01", 4));
    // Headers that were not sent are recorded as none, not as empty strings.
    EXPECT_EQ(uploads[1].session, std::nullopt);
    EXPECT_EQ(uploads[1].test, std::nullopt);
}

// The two sizes sit on either side of the limit: 28 * 1024 * 1024 = 29360128 bytes passes and one
// byte more does not. They must change together with the limit in the route.
TEST_F(AccountRoutes, DeliveryTakesAtMost28MiB) {
    const std::string session = register_account("ada@example.org");
    const auto send = [&](std::size_t size) {
        return curl_request("POST", base_url() + "/v1/send",
                            {"X-Lekta-To: a@kindle.example", "X-Lekta-Name: b", "X-Lekta-Session: " + session},
                            std::string(size, 'b'));
    };
    EXPECT_EQ(send(29360128).status, 200);
    const CurlAnswer over = send(29360129);
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.body, R"({"error":"too_large"})");
    // Only the accepted upload is recorded.
    EXPECT_EQ(server.uploads().size(), 1u);
}

// The raw text is compared, so the member order counts as well. The token "t" was not issued by
// any step here; sending a bearer token is enough to be let in.
TEST_F(AccountRoutes, TheSenderComesFromTheSettings) {
    server.change_settings([](Settings& settings) { settings.sender = {"mail@lekta.invalid", true, 3, 1}; });
    const CurlAnswer answer = curl_request("GET", base_url() + "/v1/sender", {"Authorization: Bearer t"});
    EXPECT_EQ(answer.body, R"({"sender":"mail@lekta.invalid","subscribed":true,"free":3,"left":1})");
}

// Requests are logged whether or not they succeed, while the one to the control path leaves no
// entry.
TEST_F(AccountRoutes, TheLogHoldsEveryV1RequestAndNoControlRequest) {
    EXPECT_TRUE(server.requests().empty());
    curl_json("POST", base_url() + "/v1/login?x=%41", R"({"email":"a@b","language":"en"})");
    // The session "s1" was never issued, so this request is refused and must still be logged.
    curl_json("DELETE", base_url() + "/v1/devices/", std::nullopt, "s1");
    curl_json("GET", base_url() + "/_test/settings", std::nullopt);
    const auto logged = server.requests();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].method, "POST");
    // The target is kept as sent, with its query and with "%41" left undecoded.
    EXPECT_EQ(logged[0].target, "/v1/login?x=%41");
    EXPECT_EQ(logged[0].body, R"({"email":"a@b","language":"en"})");
    EXPECT_EQ(logged[0].header("content-type"), "application/json");
    EXPECT_EQ(logged[1].method, "DELETE");
    EXPECT_EQ(logged[1].target, "/v1/devices/");
    EXPECT_EQ(logged[1].header("X-Lekta-Session"), "s1");
    // A request without a body is logged with an empty one.
    EXPECT_EQ(logged[1].body, "");
    server.clear_requests();
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace lekta::test_server
