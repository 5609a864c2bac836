// Runs under with-keyring, against the test account server on 127.0.0.1.
#include "app/account/account_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <variant>

#include "account_client_fixture.hpp"
#include "command_call.hpp"
#include "core/base/json_writer.hpp"
#include "app/account/device_name.hpp"
#include "app/account/secret_store.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/db/library.hpp"
#include "run_tool.hpp"
#include "scoped_env.hpp"

namespace lekta::app {
namespace {

using test_server::ScriptedAnswer;
using testing::ServerForm;
using testing::answering;
using testing::scripted;

const std::string kLoggedOut = "error:" + std::string(kLoggedOutText);

// Goes through the app's own JSON writer, so a device name with quotes or backslashes is escaped
// in the expected bodies as well. The result includes the surrounding quotes.
std::string quoted(const std::string& text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

// The account commands through the real dispatcher, over a library in a temporary folder.
class AccountCommands : public testing::AccountClientTest {
protected:
    void SetUp() override {
        testing::AccountClientTest::SetUp();
        auto library = open_library(folder_.path());
        ASSERT_TRUE(library) << library.error().message;
        state_ = std::make_shared<AppState>();
        state_->library_handle = *library;
        sync_ = std::make_shared<Sync>();
        // The table is filled before it is moved into the shared one the dispatcher keeps. The
        // fixture holds on to sync_ and state_ as well, so tests can look at the wake signal and
        // the database without going through a command.
        CommandTable table;
        register_account_commands(table);
        dispatcher_ = std::make_unique<Dispatcher>(std::make_shared<CommandTable>(std::move(table)));
        dispatcher_->manage(sync_);
        dispatcher_->manage(state_);
    }

    // The answer's JSON text, or "error:" and the error text.
    std::string call(const std::string& name, std::string_view args = "{}") {
        return testing::call_command(*dispatcher_, name, args);
    }

    // Whether a wake-up of the sync task is pending; consumes it.
    bool woke() { return sync_->wake_signal().wait_for(std::chrono::milliseconds(0)); }

    // An account on the server and its session stored for the current server.
    std::string sign_in_directly(const std::string& email = "ada@example.org") {
        // Both calls go to the server object directly and not over HTTP, which is why tests can
        // still expect an empty request log after signing in this way.
        server.create_account({email, "secret-password"});
        const auto session = server.sign_in(email, "Desk");
        EXPECT_TRUE(session);
        store_session_text(session.value_or(""));
        return session.value_or("");
    }

    // ASSERT_TRUE returns from this helper only, not from the test that called it; a failed insert
    // shows up again in book_count().
    void add_book() {
        auto guard = state_->library_handle->lock();
        ASSERT_TRUE(guard);
        ASSERT_TRUE((*guard)->connection.execute(
            "INSERT INTO books (uuid, metadata, added_at) VALUES ('0a1b2c3d-0000-4000-8000-000000000001', "
            "'{\"title\":\"T\",\"authors\":[],\"identifiers\":[],\"tags\":[]}', '2024-01-02 03:04:05')"));
    }
    std::int64_t book_count() {
        auto guard = state_->library_handle->lock();
        auto statement = (*guard)->connection.prepare("SELECT count(*) FROM books");
        EXPECT_TRUE(statement && statement->step().value_or(false));
        // A count that cannot be read becomes -1, which no real count can equal.
        return statement->column_int64(0).value_or(-1);
    }

    std::string server_file() const {
        if (!std::filesystem::exists(folder_ / "server.json")) return "(none)";
        return testing::read_whole_file(folder_ / "server.json");
    }

    // Declared before the state and the dispatcher, so it is destroyed after them: the folder
    // outlives the fixture's hold on the library opened in it.
    testing::TempFolder folder_;
    std::shared_ptr<AppState> state_;
    std::shared_ptr<Sync> sync_;
    std::unique_ptr<Dispatcher> dispatcher_;
};

// --- account

TEST_F(AccountCommands, AccountWithoutASessionIsNullAndSendsNothing) {
    EXPECT_EQ(call("account"), "null");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AccountCommands, AccountAnswersInThePagesForm) {
    sign_in_directly();
    // The first case shows the reshaping: keys come out in a fixed order, the unknown "flag" and
    // "x" are dropped, and the missing plan and deletes become null. The last three show what is
    // not forgiven: a plan without "late", a fractional "seen", and a key given twice.
    const struct {
        std::string answer;
        std::string shown;
    } cases[] = {
        {R"({"flag":1,"devices":[{"seen":-3,"current":true,"id":"d","name":"Desk","x":null}],"customer":true,"email":"a@b.c"})",
         R"({"email":"a@b.c","plan":null,"deletes":null,"customer":true,"devices":[{"id":"d","name":"Desk","seen":-3,"current":true}]})"},
        {R"({"email":"a@b.c","plan":{"late":false,"until":5,"ends":true},"deletes":7,"customer":false,"devices":[]})",
         R"({"email":"a@b.c","plan":{"until":5,"ends":true,"late":false},"deletes":7,"customer":false,"devices":[]})"},
        {R"({"email":"a","plan":{"until":5,"ends":true},"customer":false,"devices":[]})",
         "error:Lekta's server gave an answer that makes no sense: missing field `late`"},
        {R"({"email":"a","customer":false,"devices":[{"id":"d","name":"n","seen":1.5,"current":true}]})",
         "error:Lekta's server gave an answer that makes no sense: invalid type"},
        {R"({"email":"a","email":"b","customer":false,"devices":[]})",
         "error:Lekta's server gave an answer that makes no sense: duplicate field `email`"},
    };
    // The session has to survive every one of these answers, the senseless ones too. If a failed
    // decode dropped it, the next case would get "null" instead of its own text. Only the start is
    // compared, which leaves room for further detail after the error texts.
    for (const auto& [answer, shown] : cases) {
        server.override_next(answering(scripted(200, answer)));
        EXPECT_TRUE(call("account").starts_with(shown)) << answer << "\n  got: " << call("account");
    }
    server.override_next(answering(ScriptedAnswer::refusal(403, "not_active")));
    EXPECT_EQ(call("account"), "error:Your Lekta Account is not active.");

    // Unlike the 403 above, a 401 makes the client forget its session. The first call reports
    // being logged out; the second finds no session, answers null and sends nothing.
    server.override_next(answering(ScriptedAnswer::refusal(401, "session")));
    EXPECT_EQ(call("account"), kLoggedOut);
    server.clear_requests();
    EXPECT_EQ(call("account"), "null");
    EXPECT_TRUE(server.requests().empty());
}

// --- signing in and registering

TEST_F(AccountCommands, LoginBodiesGoOutExactlyAndWithoutASession) {
    // A session is already stored so that the test can show two things: logins do not send it, and
    // failed logins do not overwrite it.
    store_session_text("OLD");
    const std::string device = device_name();
    EXPECT_TRUE(call("register", R"({"email":" A@B.C ","password":"p","invite":""})").starts_with("error:"));
    EXPECT_TRUE(call("register", R"({"email":"x@example.org","password":"p","invite":null})").starts_with("error:"));
    EXPECT_TRUE(call("register", R"({"email":"y@example.org","password":"p"})").starts_with("error:"));
    EXPECT_TRUE(call("sign_in", R"({"email":"z@example.org","code":"123"})").starts_with("error:"));
    // The only call of the six that succeeds. It asks for a code and yields no session, so "OLD"
    // must survive it as well.
    EXPECT_EQ(call("send_code", R"({"email":"z@example.org","language":"pl"})"), "null");
    EXPECT_TRUE(call("sign_in_with_password", R"({"email":"z@example.org","password":"pw"})").starts_with("error:"));

    const auto requests = server.requests();
    // Has to stop the test on a mismatch, because the loop below uses the request's index to read
    // the six expected entries.
    ASSERT_EQ(requests.size(), 6u);
    // The email goes out with its spaces and capitals untouched. An empty invite is sent as "",
    // while a null or absent one leaves the key out of the body. Bodies are compared as text, so
    // the alphabetical key order counts too.
    const struct {
        std::string target;
        std::string body;
    } expected[] = {
        {"/v1/register", R"({"device":)" + quoted(device) + R"(,"email":" A@B.C ","invite":"","password":"p"})"},
        {"/v1/register", R"({"device":)" + quoted(device) + R"(,"email":"x@example.org","password":"p"})"},
        {"/v1/register", R"({"device":)" + quoted(device) + R"(,"email":"y@example.org","password":"p"})"},
        {"/v1/login/verify", R"({"code":"123","device":)" + quoted(device) + R"(,"email":"z@example.org"})"},
        {"/v1/login", R"({"email":"z@example.org","language":"pl"})"},
        {"/v1/login/password", R"({"device":)" + quoted(device) + R"(,"email":"z@example.org","password":"pw"})"},
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, expected[i].target);
        EXPECT_EQ(requests[i].body, expected[i].body);
        EXPECT_EQ(requests[i].header("Content-Type"), std::optional<std::string>("application/json"));
        EXPECT_FALSE(requests[i].header("X-Lekta-Session")) << requests[i].target;
    }
    EXPECT_EQ(stored_session(), "OLD");
    EXPECT_FALSE(woke());
}

TEST_F(AccountCommands, ALoginStoresTheSessionThenFetchesTheAccount) {
    // Nothing is overridden here, so the test server really registers the account. The answer is
    // already the account's JSON and not the session, which shows that the command made the second
    // request itself.
    const std::string answer = call("register", R"({"email":"ada@example.org","password":"secret-password"})");
    EXPECT_TRUE(answer.starts_with(R"({"email":"ada@example.org","plan":null,"deletes":null,"customer":false,"devices":[{"id":)"))
        << answer;
    EXPECT_NE(stored_session(), "(none)");
    // Clears the stored session, so that "(none)" below can only mean that the bad login stored
    // nothing.
    EXPECT_EQ(call("sign_out"), "null");

    // A session that is not a text: nothing stored, no account asked for.
    server.clear_requests();
    server.override_next(answering(scripted(200, R"({"session":5})")));
    EXPECT_EQ(call("sign_in_with_password", R"({"email":"ada@example.org","password":"secret-password"})"),
              "error:Lekta's server gave an answer that makes no sense: no session");
    EXPECT_EQ(stored_session(), "(none)");
    EXPECT_EQ(server.requests().size(), 1u);

    // The account fetch refused: the session stays and serves the next account.
    server.override_next(answering(scripted(200, R"({"session":"T"})")));
    // Overrides are used up in order: the one above answers the login, this one the account fetch
    // that follows it.
    server.override_next(answering(scripted(500, "")));
    EXPECT_EQ(call("sign_in_with_password", R"({"email":"ada@example.org","password":"x"})"),
              "error:Lekta's server did not accept this (500).");
    EXPECT_EQ(stored_session(), "T");
    server.clear_requests();
    // The overrides are spent, so the real server judges "T" and refuses it. The request's header
    // shows that the stored session was the one sent.
    EXPECT_EQ(call("account"), kLoggedOut) << "T is no session the server knows";
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("X-Lekta-Session"), std::optional<std::string>("T"));
}

TEST_F(AccountCommands, ArgumentsAreDecodedInOrder) {
    // The password has the wrong type too, but the email is decoded first, so its absence is what
    // gets reported.
    EXPECT_EQ(call("register", R"({"password":5})"),
              "error:invalid args `email` for command `register`: command register missing required key email");
    EXPECT_TRUE(call("register", R"({"email":"a","password":"p","invite":5})")
                    .starts_with("error:invalid args `invite` for command `register`"));
    // The argument is spelled newPassword, although the request body to the server says
    // new_password; the server's spelling counts as a missing argument here.
    EXPECT_TRUE(call("change_password", R"({"password":"a","new_password":"b"})")
                    .starts_with("error:invalid args `newPassword` for command `change_password`"));
    EXPECT_TRUE(call("open_billing", R"({"manage":"yes"})").starts_with("error:invalid args `manage`"));
    EXPECT_TRUE(call("connect_server", R"({"url":1})").starts_with("error:invalid args `url`"));
    // Every call above failed while decoding its arguments, so none may have reached the server.
    EXPECT_TRUE(server.requests().empty());
}

// --- the server description

TEST_F(AccountCommands, ServerNeverFails) {
    const std::string builtin = serialize_server(default_server());
    const std::string current = R"({"url":"http://127.0.0.1:)";
    // The first two answers are accepted, with protocol 1 and 0. Fields they leave out take the
    // default's values, the server's own "url" is ignored, and of two "login" keys the last one
    // counts. Every other answer is dropped whole in favour of the built-in description: even a
    // valid name is not kept when the protocol is missing, is 1.0, -1 or 2, or when the status is
    // 201.
    const struct {
        const char* what;
        std::optional<ScriptedAnswer> answer;
        std::string shown;
    } cases[] = {
        {"only a name", scripted(200, R"({"protocol":1,"name":"Shelf","url":"https://elsewhere"})"),
         R"({"url":null,"name":"Shelf","billing":true,"login":["email_code"],"registration":"open","password_min":0,)"
         R"("kindle":true,"storage_gb":3,"max_file_mb":95,"circles":false,"family_size":0})"},
        {"login twice", scripted(200, R"({"protocol":0,"login":["a"],"login":["password"]})"),
         R"({"url":null,"name":"Lekta","billing":true,"login":["password"],"registration":"open","password_min":0,)"
         R"("kindle":true,"storage_gb":3,"max_file_mb":95,"circles":false,"family_size":0})"},
        {"not_found", ScriptedAnswer::refusal(404, "not_found"), builtin},
        {"no protocol", scripted(200, R"({"name":"X"})"), builtin},
        {"protocol 1.0", scripted(200, R"({"protocol":1.0,"name":"X"})"), builtin},
        {"protocol -1", scripted(200, R"({"protocol":-1,"name":"X"})"), builtin},
        {"protocol 2", scripted(200, R"({"protocol":2,"name":"X"})"), builtin},
        {"status 201", scripted(201, R"({"protocol":1,"name":"X"})"), builtin},
        {"404 other", ScriptedAnswer::refusal(404, "missing"), builtin},
        {"HTML", scripted(200, "<html></html>", "text/html"), builtin},
        {"a field refused", scripted(200, R"({"protocol":1,"name":null})"), builtin},
    };
    for (const auto& [what, answer, shown] : cases) {
        server.override_next(answering(*answer));
        EXPECT_EQ(call("server"), shown) << what;
    }
    for (const auto& request : server.requests()) EXPECT_FALSE(request.header("X-Lekta-Session"));

    // Nothing answers: the remembered description.
    point_client_at("http://127.0.0.1:9", ServerForm::Default);
    // No server is connected yet, so what is remembered is the built-in description. Once
    // set_connected_server has stored another, the same failure gives that one instead.
    EXPECT_EQ(call("server"), builtin);
    Server mine = default_server();
    mine.url = "http://127.0.0.1:9/x";
    mine.name = "Remembered";
    set_connected_server(mine);
    EXPECT_EQ(call("server"), serialize_server(mine));
    // Asking for the description is only a read and must not wake the sync task, whatever the
    // outcome.
    EXPECT_FALSE(woke());
}

// --- connecting to a server

TEST_F(AccountCommands, ConnectingToAServerOfOnesOwn) {
    // The client starts out at an address where nothing answers, so a description can only have
    // come from the address given to connect_server.
    point_client_at("http://127.0.0.1:9", ServerForm::Default);
    const std::string address = base_url();
    // The spaces around the address and all three trailing slashes must go; the result and
    // server.json then hold exactly base_url().
    const std::string answer = call("connect_server", R"({"url":"  )" + address + R"(///  "})");
    Server expected = default_server();
    expected.url = address;
    expected.name = "Lekta test server";
    expected.login = {"email_code", "password"};
    expected.password_min = 8;
    expected.circles = true;
    expected.family_size = 6;
    EXPECT_EQ(answer, serialize_server(expected));
    EXPECT_EQ(server_file(), server_file_text(expected));
    EXPECT_EQ(connected_server(), expected);
    // This also uses up the wake-up, so the EXPECT_FALSE checks further down see only what later
    // calls caused.
    EXPECT_TRUE(woke());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/v1/server");
    EXPECT_FALSE(server.requests()[0].header("X-Lekta-Session"));

    // Refused before anything is sent or changed.
    server.clear_requests();
    const struct {
        std::string url;
        std::string text;
    } refused[] = {
        {"ftp://x", "error:ftp://x is not a server address."},
        {"   ", "error: is not a server address."},
        {"https://u@h", "error:https://u@h is not a server address."},
        {address + "/?q=1", "error:" + address + "/?q=1 is not a server address."},
        {address + "#f", "error:" + address + "#f is not a server address."},
        {"http://172.32.0.1", "error:Use https:// for this address. Only servers at home can use http://."},
        {"http://[::ffff:127.0.0.1]", "error:Use https:// for this address. Only servers at home can use http://."},
    };
    for (const auto& [url, text] : refused) {
        EXPECT_EQ(call("connect_server", R"({"url":)" + quoted(url) + "}"), text);
        EXPECT_FALSE(woke()) << url;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(server_file(), server_file_text(expected));

    // Descriptions that are refused leave everything as it was.
    test_server::AccountServer other;
    // These are asked of a second server, so a wrongly accepted description would change the
    // connected address and show up in the checks on server.json and connected_server() below.
    const struct {
        ScriptedAnswer answer;
        std::string text;
    } described[] = {
        {scripted(200, R"({"protocol":2})"), "error:Update Lekta to use this server."},
        {scripted(200, R"({"name":"X"})"), "error:There is no Lekta server at " + other.base_url() + "."},
    };
    for (const auto& [answer, text] : described) {
        other.override_next(answering(answer));
        EXPECT_EQ(call("connect_server", R"({"url":")" + other.base_url() + R"("})"), text);
    }
    const std::string unreachable = call("connect_server", R"({"url":"http://127.0.0.1:9"})");
    // Only the start is compared, because the reason after the colon depends on how the connection
    // failed.
    EXPECT_TRUE(unreachable.starts_with("error:http://127.0.0.1:9 could not be reached: ")) << unreachable;
    EXPECT_EQ(server_file(), server_file_text(expected));
    EXPECT_EQ(connected_server(), expected);
    EXPECT_FALSE(woke());

    // Back to the default server: server.json goes, the default's description (nothing
    // answers at its address here) comes back.
    EXPECT_EQ(call("connect_server", R"({"url":null})"), serialize_server(default_server()));
    EXPECT_EQ(server_file(), "(none)");
    EXPECT_FALSE(connected_server());
    EXPECT_TRUE(woke());
    // Leaving the url out means the same as null. The call wakes the sync task even though the
    // default server was already in use.
    EXPECT_EQ(call("connect_server", "{}"), serialize_server(default_server()));
    EXPECT_TRUE(woke());
}

TEST_F(AccountCommands, SwitchingServersSignsOutAtTheOldOne) {
    test_server::AccountServer b;
    point_client_at(base_url(), ServerForm::Connected);
    const std::string a_session = sign_in_directly();
    // Sessions are stored per server address. Giving b one in advance shows later that switching
    // picks up b's own session and neither carries over nor deletes a wrong one.
    ASSERT_TRUE(write_secret(session_entry(b.base_url()), "B-SESSION"));

    // The same address again: no sign-out.
    EXPECT_TRUE(call("connect_server", R"({"url":")" + base_url() + R"(/ "})").starts_with(R"({"url":")"));
    EXPECT_EQ(stored_session(), a_session);
    // The address differs only by a slash and a space, which are trimmed away, so this is no
    // switch and the session must stay valid on the server.
    for (const auto& request : server.requests()) EXPECT_NE(request.target, "/v1/logout");

    server.clear_requests();
    EXPECT_TRUE(call("connect_server", R"({"url":")" + b.base_url() + R"("})").starts_with(R"({"url":")"));
    const auto requests = server.requests();
    // The old server sees the logout and nothing else: the new description is asked of b.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/logout");
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[0].header("X-Lekta-Session"), std::optional<std::string>(a_session));
    // The result holds an optional inside it. A failed read would become "x" and fail the
    // comparison, so this passes only when the read worked and found no secret.
    EXPECT_EQ(read_secret(session_entry(base_url())).value_or("x"), std::nullopt);
    EXPECT_EQ(stored_session(), "B-SESSION");
    EXPECT_EQ(server_base_url(), b.base_url());
}

// --- account management

TEST_F(AccountCommands, SigningOutAlwaysForgetsTheSession) {
    // Signing out without a session still succeeds and wakes the sync task, but there is nothing
    // to tell the server.
    EXPECT_EQ(call("sign_out"), "null");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(woke());

    // The first answer is a refusal, the second a success whose body cannot be parsed. Neither may
    // keep the session on the device, since the user asked to be signed out here.
    for (const std::optional<ScriptedAnswer>& answer :
         {std::optional<ScriptedAnswer>(ScriptedAnswer::refusal(500, "x")), std::optional<ScriptedAnswer>(scripted(200, "not json"))}) {
        sign_in_directly();
        server.override_next(answering(*answer));
        EXPECT_EQ(call("sign_out"), "null");
        EXPECT_EQ(stored_session(), "(none)");
        EXPECT_TRUE(woke());
    }
    // Has to come before the stop, because the session is made by the server. After it, the logout
    // request cannot be delivered at all.
    sign_in_directly();
    server.stop();
    EXPECT_EQ(call("sign_out"), "null");
    EXPECT_EQ(stored_session(), "(none)");
    EXPECT_TRUE(woke());
}

TEST_F(AccountCommands, RemovingADevice) {
    sign_in_directly();
    // The id becomes part of the request path, so a space, a slash or a non-ASCII letter (the two
    // bytes are é in UTF-8) is refused before anything is sent. A slash would otherwise change
    // which path is asked for.
    for (const char* id : {"a b", "a/b", "\xC3\xA9"}) {
        EXPECT_EQ(call("remove_device", R"({"id":")" + std::string(id) + R"("})"), "error:invalid device");
    }
    EXPECT_TRUE(server.requests().empty());
    server.override_path("/v1/devices/", answering(scripted(200, "{}")));
    // An empty id passes the check, as it contains no forbidden character, and so does one of 60
    // letters: the client judges the characters and leaves the rest to the server.
    EXPECT_EQ(call("remove_device", R"({"id":""})"), "null");
    const std::string long_id(60, 'a');
    server.override_path("/v1/devices/" + long_id, answering(scripted(200, "{}")));
    EXPECT_EQ(call("remove_device", R"({"id":")" + long_id + R"("})"), "null");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "DELETE /v1/devices/");
    EXPECT_EQ(requests[1].target, "/v1/devices/" + long_id);
    EXPECT_FALSE(woke());
}

TEST_F(AccountCommands, ChangingThePasswordAndDeletingTheAccount) {
    const std::string session = sign_in_directly();
    server.override_next(answering(scripted(200, "{}")));
    // The client neither trims the passwords nor objects to the new one being equal to the old.
    // Both reach the server with their spaces.
    EXPECT_EQ(call("change_password", R"({"password":" same ","newPassword":" same "})"), "null");
    EXPECT_EQ(server.requests().back().body, R"({"password":" same ","new_password":" same "})");
    EXPECT_EQ(stored_session(), session);

    // A refused deletion must keep the session: the account still exists and the user is still
    // signed in to it.
    server.override_next(answering(ScriptedAnswer::refusal(409, "owner")));
    EXPECT_EQ(call("delete_account"), "error:You started this circle, so you cannot leave it. End it instead.");
    EXPECT_EQ(stored_session(), session);

    // Added so that the count below can show that deleting the account leaves the books on this
    // device alone.
    add_book();
    // No override this time: the test server carries out the deletion, and only then is the
    // session forgotten. The next "account" call therefore answers null.
    EXPECT_EQ(call("delete_account"), "null");
    EXPECT_EQ(stored_session(), "(none)");
    EXPECT_EQ(call("account"), "null");
    EXPECT_EQ(book_count(), 1);
    EXPECT_FALSE(woke());
}

TEST_F(AccountCommands, AServerFileThatCannotBeReplacedChangesNothing) {
    point_client_at("http://127.0.0.1:9", ServerForm::Default);
    // A directory under this name makes the final step fail, since a file cannot be renamed over a
    // directory. The server itself answers properly, so the failure comes only from saving.
    std::filesystem::create_directory(folder_ / "server.json");
    const std::string answer = call("connect_server", R"({"url":")" + base_url() + R"("})");
    EXPECT_TRUE(answer.starts_with("error:The server could not be remembered: ")) << answer;
    // The file is the condition for the switch: as it could not be written, the connection in
    // memory and the sync task must stay untouched too.
    EXPECT_FALSE(connected_server());
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "server.json"));
    EXPECT_FALSE(woke());
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
}

// --- the payment page

class BillingPage : public AccountCommands {
protected:
    void SetUp() override {
        AccountCommands::SetUp();
        // A stand-in xdg-open first on PATH that records its arguments, one per line; the record
        // appears whole, under its name, only once written.
        std::filesystem::create_directories(bin_.path());
        const std::string record = (bin_ / "opened").string();
        testing::write_whole_file(bin_ / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                                         record + ".part' && mv '" + record + ".part' '" + record + "'\n");
        // Without the execute permission the search along PATH would pass over the script and
        // could find the system's own xdg-open.
        std::filesystem::permissions(bin_ / "xdg-open", std::filesystem::perms::owner_all);
        // The old PATH stays behind the new folder because the script itself needs mv from it.
        env_.set("PATH", bin_.path().string() + ":" + std::getenv("PATH"));
    }
    // What the stand-in was given, once it has run.
    std::string opened() {
        // The command may answer before the script has finished, so this polls: 500 rounds of 20
        // ms give it up to ten seconds.
        for (int i = 0; i < 500 && !std::filesystem::exists(bin_ / "opened"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::filesystem::exists(bin_ / "opened") ? testing::read_whole_file(bin_ / "opened") : "(nothing)";
    }
    testing::TempFolder bin_;
    testing::ScopedEnv env_;
};

TEST_F(BillingPage, OpensOnlyAnHttpsAddress) {
    // Without a session this is an error, where "account" answers null; in both cases nothing is
    // sent.
    EXPECT_EQ(call("open_billing", R"({"manage":true})"), kLoggedOut);
    EXPECT_TRUE(server.requests().empty());

    sign_in_directly();
    const std::string unavailable = "error:The payment page is not available right now. Try again in a while.";
    for (const char* body : {R"({"url":"http://pay"})", R"({"url":"HTTPS://x"})", "null", "{}", R"({"url":5})"}) {
        server.override_next(answering(scripted(200, body)));
        EXPECT_EQ(call("open_billing", R"({"manage":false})"), unavailable) << body;
    }
    server.override_next(answering(scripted(200, R"({"url":"https://"})")));
    EXPECT_EQ(call("open_billing", R"({"manage":true})"), "null");
    // The script prints one argument per line, so this also shows that the address was the only
    // argument.
    EXPECT_EQ(opened(), "https://\n");

    const auto requests = server.requests();
    // Five refused answers and the one that was opened; the call made before signing in adds none.
    // With manage false the request goes to checkout, with manage true to the portal.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].target, "/v1/billing/checkout");
    EXPECT_EQ(requests[5].target, "/v1/billing/portal");
    EXPECT_EQ(requests[5].body, "{}");
}

}  // namespace
}  // namespace lekta::app
