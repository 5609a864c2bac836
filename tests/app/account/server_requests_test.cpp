// Runs under with-keyring, against the test account server and a raw responder on 127.0.0.1.
#include "app/account/server_requests.hpp"

#include <gtest/gtest.h>

#include "account_client_fixture.hpp"
#include "core/base/json_writer.hpp"
#include "app/account/secret_store.hpp"
#include "raw_responder.hpp"

namespace lekta::app {
namespace {

using test_server::RawResponder;
using test_server::RawScript;
using test_server::ScriptedAnswer;
using testing::ServerForm;
using testing::answering;
using testing::scripted;

// The JSON text of a result, or "error:" and its text.
std::string shown(const std::expected<JsonValue, std::string>& result) {
    // JSON text cannot start with the letter e, so a value is not mistaken for an error; even a
    // JSON string begins with its quote.
    if (!result) return "error:" + result.error();
    JsonWriter out;
    out.json(to_ordered_json(*result));
    return out.take();
}

// Each test here runs once for either form of server. The parameter decides both how the client is
// set up and which name the expected texts use, so the two stay in step.
class AnswerJudging : public testing::AccountClientTest, public ::testing::WithParamInterface<ServerForm> {
protected:
    void SetUp() override { point_client_at(base_url(), GetParam()); }
    std::string server_word() const { return GetParam() == ServerForm::Default ? "Lekta's server" : "The server"; }
};

TEST_P(AnswerJudging, EveryKindOfAnswer) {
    // Only the start of this text is fixed. What follows the colon tells the cause and is left
    // open, which is why the rows are compared by prefix.
    const std::string nonsense = "error:" + server_word() + " gave an answer that makes no sense: ";
    const std::string not_accepted = "error:" + server_word() + " did not accept this (";
    // The two quotes count towards the limit: kJsonBodyLimit - 2 letters make a body of exactly
    // the limit. The row that goes over it uses one letter more, so it is one byte too long.
    const std::string exactly_limit = "\"" + std::string(kJsonBodyLimit - 2, 'x') + "\"";
    // A 200 body has to be one JSON value in valid UTF-8 and within the limit. Any other status in
    // the table, 204 included, is a refusal: its "error" string picks the text, and the status
    // number stands in when the body is unreadable or that member is absent, not a string or given
    // twice. A repeated key is thus settled differently by status: the last one wins in a 200
    // answer, while a refusal falls back to its number.
    const struct {
        const char* what;
        ScriptedAnswer answer;
        std::string shown_prefix;  // the whole text when it ends the row
    } cases[] = {
        {"200 empty", scripted(200, ""), nonsense},
        {"200 text after the value", scripted(200, "{} x"), nonsense},
        {"200 not UTF-8", scripted(200, "\"\xFF\""), nonsense},
        {"200 over 10 MiB", scripted(200, "\"" + std::string(kJsonBodyLimit - 1, 'x') + "\""), nonsense},
        {"200 null", scripted(200, "null"), "null"},
        {"200 white space around", scripted(200, " \n{\"a\":[1,2.5]}\t"), "{\"a\":[1,2.5]}"},
        {"200 repeated key: the last", scripted(200, R"({"a":1,"a":2})"), R"({"a":2})"},
        {"204 empty", scripted(204, ""), not_accepted + "204)."},
        {"401 empty", scripted(401, ""), not_accepted + "401)."},
        {"409 error null", scripted(409, R"({"error":null})"), not_accepted + "409)."},
        {"400 name", scripted(400, R"({"error":"name","x":1})"), "error:Give it a name, up to 60 characters."},
        {"500 damaged", scripted(500, R"({"error":"damaged"})"), "error:The file was damaged on its way. Try again"},
        {"418 Session", scripted(418, R"({"error":"Session"})"), not_accepted + "Session)."},
        {"error twice", scripted(400, R"({"error":"name","error":"name"})"), not_accepted + "400)."},
        {"error a number", scripted(403, R"({"error":5})"), not_accepted + "403)."},
        {"refusal text after", scripted(400, R"({"error":"name"} x)"), not_accepted + "400)."},
        {"HTML refusal", scripted(502, "<html>bad gateway</html>", "text/html"), not_accepted + "502)."},
        {"storage_full", scripted(507, R"({"error":"storage_full"})"),
         GetParam() == ServerForm::Default
             ? "error:Your 3 GB are full. The newest files stay on this device only."
             : "error:The server has no more space for you. The newest files stay on this device only."},
    };
    // Stored once for all rows, as none of them may remove it. The empty 401 matters most here:
    // the status alone does not log the user out.
    store_session_text("S1");
    for (const auto& [what, answer, prefix] : cases) {
        server.override_next(answering(answer));
        const std::string got = shown(session_get_json("/v1/account"));
        // The printed text is cut, since a failing row could otherwise print megabytes.
        EXPECT_TRUE(got.starts_with(prefix)) << what << "\n  got: " << got.substr(0, 300);
        EXPECT_EQ(stored_session(), "S1") << what;
    }
    // A body of exactly 10 MiB is read.
    server.override_next(answering(scripted(200, exactly_limit)));
    // The string comes back with its quotes, so the sizes match. An error text would be far
    // shorter, and comparing sizes keeps 10 MiB out of a failure message.
    EXPECT_EQ(shown(session_get_json("/v1/account")).size(), exactly_limit.size());
}

TEST_P(AnswerJudging, TheSessionRefusalForgetsOnlyThisServersSession) {
    // Sessions are stored per server address, so this entry has to survive the removal of the one
    // for the current server.
    const SecretEntry other = session_entry("https://other.example");
    ASSERT_TRUE(write_secret(other, "OTHER"));
    store_session_text("S1");
    // Sent with 403 here and with 401 in the test of byte downloads: it is the code "session" that
    // removes the stored session, whatever the status.
    server.override_next(answering(ScriptedAnswer::refusal(403, "session")));
    EXPECT_EQ(shown(session_post_json("/v1/account/password", "{}")), "error:" + std::string(kLoggedOutText));
    EXPECT_EQ(stored_session(), "(none)");
    // A failed read becomes an empty optional, which then fails the comparison instead of stopping
    // the test with an exception.
    EXPECT_EQ(read_secret(other).value_or(std::nullopt), std::optional<std::string>("OTHER"));

    // With nothing stored, nothing is sent.
    server.clear_requests();
    // Depends on the refusal above having emptied the store. The caller gets the same text as
    // after a refusal and need not tell the two apart.
    EXPECT_EQ(shown(session_get_json("/v1/account")), "error:" + std::string(kLoggedOutText));
    EXPECT_EQ(session_delete("/v1/account").error(), kLoggedOutText);
    EXPECT_EQ(session_get_bytes("/v1/account", 10).error(), kLoggedOutText);
    EXPECT_TRUE(server.requests().empty());
}

TEST_P(AnswerJudging, ARedirectIsARefusalAndNotFollowed) {
    // A running second server as the target, so a followed redirect would show up in its list of
    // requests.
    test_server::AccountServer elsewhere;
    store_session_text("S1");
    ScriptedAnswer redirect = scripted(302, "", "text/plain");
    redirect.headers = {{"Location", elsewhere.base_url() + "/v1/account"}};
    server.override_next(answering(redirect));
    EXPECT_EQ(shown(session_get_json("/v1/account")), "error:" + server_word() + " did not accept this (302).");
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_P(AnswerJudging, RequestsThatCannotBeCompleted) {
    const std::string unreachable = "error:" + server_word() + " could not be reached: ";
    // Answers, but with text that has no HTTP status line.
    RawResponder garbage(RawScript{"NOT HTTP AT ALL\r\n\r\n"});
    RawResponder silent(RawScript{"", true});
    int closed_port = 0;
    {
        // Takes a port that was free and gives it back at the end of the scope, which leaves a
        // number with no listener behind it.
        RawResponder gone;
        closed_port = gone.port();
    }
    const struct {
        const char* what;
        std::string base;
    } cases[] = {
        {"closed port", "http://127.0.0.1:" + std::to_string(closed_port)},
        {"garbage status line", garbage.base_url()},
        {"silent connection", silent.base_url()},
    };
    for (const auto& [what, base] : cases) {
        // The short time limit is there for the silent row, where no answer arrives to end the
        // wait.
        point_client_at(base, GetParam(), std::chrono::milliseconds(800));
        // Stored after the client is pointed at the new base, because the entry belongs to that
        // address. Without it the call would end with the logged-out text before trying the
        // network.
        store_session_text("S1");
        const std::string got = shown(session_get_json("/v1/account"));
        // The size check asks for a cause after the colon, not just the fixed start.
        EXPECT_TRUE(got.starts_with(unreachable) && got.size() > unreachable.size()) << what << ": " << got;
        // A server that cannot be reached has not refused the session, so the user stays logged
        // in.
        EXPECT_EQ(stored_session(), "S1") << what;
    }
}

TEST_P(AnswerJudging, BytesUpToTheLimit) {
    // The caller passes the limit for bytes, unlike the fixed one for JSON. The text for going
    // over it speaks of 28 MB even with the 1000 used here.
    constexpr std::size_t limit = 1000;
    const std::string too_large =
        "is larger than 28 MB, the most Lekta can deliver. Amazon's app takes larger books.";
    store_session_text("S1");
    server.override_next(answering(ScriptedAnswer::filler(200, limit)));
    auto bytes = session_get_bytes("/v1/loans/l1/file", limit);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, std::string(limit, 'x'));

    // 1001 bytes is the smallest overrun; five million go far beyond it. Both have to give the
    // same text.
    for (std::size_t length : {limit + 1, std::size_t(5'000'000)}) {
        server.override_next(answering(ScriptedAnswer::filler(200, length)));
        EXPECT_EQ(session_get_bytes("/v1/loans/l1/file", limit).error(), too_large) << length;
    }

    // Breaks off after 100 of 800 bytes. Both numbers are under the limit, so this has to be told
    // as a failed transfer and not as a file that is too large, and the part received is not
    // handed out.
    ScriptedAnswer cut = ScriptedAnswer::filler(200, 800);
    cut.cut_after = 100;
    server.override_next(answering(cut));
    const auto broken = session_get_bytes("/v1/loans/l1/file", limit);
    EXPECT_TRUE(broken.error().starts_with(server_word() + " could not be reached: ")) << broken.error();

    // Refusals of a download are read by their code just like those of JSON requests. The session
    // refusal has to be the last one, as it empties the store and later calls would send nothing.
    server.override_next(answering(ScriptedAnswer::refusal(404, "loan")));
    EXPECT_EQ(session_get_bytes("/v1/loans/l1/file", limit).error(), "That loan has ended.");
    server.override_next(answering(ScriptedAnswer::refusal(401, "session")));
    EXPECT_EQ(session_get_bytes("/v1/loans/l1/file", limit).error(), kLoggedOutText);
    EXPECT_EQ(stored_session(), "(none)");
}

// The parameterised tests run only through this list. server_word gives the connected wording for
// any form but Default, so a new form with other wording needs a change there too.
INSTANTIATE_TEST_SUITE_P(BothForms, AnswerJudging, ::testing::Values(ServerForm::Default, ServerForm::Connected),
                         testing::form_name);

// What goes on the wire, byte for byte, as a raw responder receives it.
class OnTheWire : public testing::AccountClientTest {
protected:
    // Gives the last request the responder received while serving a fixed answer. The body "{}" is
    // the two bytes that Content-Length announces, so the client can finish reading.
    std::string one_request(const std::function<void()>& send) {
        raw_.set_script(RawScript{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"});
        send();
        const auto requests = raw_.requests();
        // The placeholder makes a request that was not sent fail the comparisons readably, where
        // back() on an empty list would be undefined.
        return requests.empty() ? "(nothing)" : requests.back();
    }
    RawResponder raw_;
};

bool has_header(const std::string& request, std::string_view line) {
    // The line breaks on both sides make this a match of the whole line: "X-Lekta-Session: T-1" is
    // not found in a line ending in T-10.
    return request.find("\r\n" + std::string(line) + "\r\n") != std::string::npos;
}

TEST_F(OnTheWire, UrlsHeadersAndBodies) {
    // The base has a path of its own, which shows that request paths are appended to it and do not
    // replace it.
    point_client_at(raw_.base_url() + "/base/path", ServerForm::Connected);
    store_session_text("T-1");

    const std::string post = one_request([] { (void)session_post_json("/v1/circles", R"({"name":"A","n":[1]})"); });
    EXPECT_TRUE(post.starts_with("POST /base/path/v1/circles HTTP/1.1\r\n")) << post;
    EXPECT_TRUE(has_header(post, "Content-Type: application/json")) << post;
    EXPECT_TRUE(has_header(post, "X-Lekta-Session: T-1")) << post;
    // Checked together with the blank line before it, so the body has to be the given text with
    // nothing added on either side.
    EXPECT_TRUE(post.ends_with("\r\n\r\n{\"name\":\"A\",\"n\":[1]}")) << post;

    const std::string get = one_request([] { (void)session_get_json("/v1/account"); });
    EXPECT_TRUE(get.starts_with("GET /base/path/v1/account HTTP/1.1\r\n")) << get;
    EXPECT_TRUE(has_header(get, "X-Lekta-Session: T-1")) << get;
    // There is no body to describe, so no content type is sent; the same goes for DELETE below.
    EXPECT_EQ(get.find("Content-Type"), std::string::npos) << get;

    const std::string del = one_request([] { (void)session_delete("/v1/devices/d1"); });
    EXPECT_TRUE(del.starts_with("DELETE /base/path/v1/devices/d1 HTTP/1.1\r\n")) << del;
    EXPECT_EQ(del.find("Content-Type"), std::string::npos) << del;

    // post_json sends the session only when given one.
    const std::string plain = one_request([] { (void)post_json("/v1/login", std::nullopt, "{}"); });
    EXPECT_TRUE(plain.starts_with("POST /base/path/v1/login HTTP/1.1\r\n")) << plain;
    // T-1 is still stored at this point, so its absence shows that post_json does not look it up
    // by itself.
    EXPECT_EQ(plain.find("X-Lekta-Session"), std::string::npos) << plain;
}

TEST_F(OnTheWire, ASessionWithALineBreakIsNeverSent) {
    point_client_at(raw_.base_url(), ServerForm::Default);
    // A line break inside the value would end the header and let "X-Other: 1" pass as a header of
    // its own. A lone line feed, the delete character and a tab are refused as well.
    for (const char* session : {"T\r\nX-Other: 1", "T\n", "T\x7F", "T\tU"}) {
        store_session_text(session);
        const auto sent = session_get_json("/v1/account");
        ASSERT_FALSE(sent);
        // The refusal happens in the client, yet it is worded like a failed connection.
        EXPECT_TRUE(sent.error().starts_with("Lekta's server could not be reached: ")) << sent.error();
    }
    EXPECT_TRUE(raw_.requests().empty());
}

class OverHttps : public test_server::AccountServerTlsTest {
protected:
    // The client configuration is shared by the whole process and would otherwise keep pointing at
    // a server that has ended.
    void TearDown() override { set_account_client_config(AccountClientConfig::configured()); }
    static void use(const std::string& base, const std::string& extra_ca) {
        // Starts from the configured values, so only the settings named here differ. An empty
        // extra_ca stands for running without the certificate setting.
        auto config = AccountClientConfig::configured();
        config.default_server_url = base;
        config.extra_ca_file = extra_ca;
        config.json_time_limit = std::chrono::seconds(20);
        set_account_client_config(config);
    }
};

TEST_F(OverHttps, TheServerIsTrustedThroughTheCertificateSetting) {
    server.create_account({"ada@example.org", std::nullopt});
    const auto session = server.sign_in("ada@example.org", "Desk");
    ASSERT_TRUE(session);
    use(base_url(), certificate().string());
    // The session comes from a real sign-in and is stored under this server's address, so the
    // request below has to pass both the certificate check and the login.
    ASSERT_TRUE(write_secret(session_entry(base_url()), *session));
    const auto account = session_get_json("/v1/account");
    ASSERT_TRUE(account) << account.error();
    EXPECT_EQ(last_member(*account, "email")->string, "ada@example.org");

    // Without the setting, and for a server with another certificate, the peer check fails.
    use(base_url(), "");
    // The session is still stored for this address, so the error comes from the connection and not
    // from being logged out.
    EXPECT_TRUE(session_get_json("/v1/account").error().starts_with("Lekta's server could not be reached: "));
    test_server::AccountServer other(
        test_server::ServerOptions{.port = 0, .tls = test_server::test_certificate("other")});
    // Trusts the first server's certificate while talking to the second, which shows a different
    // one.
    use(other.base_url(), certificate().string());
    ASSERT_TRUE(write_secret(session_entry(other.base_url()), "S"));
    EXPECT_TRUE(session_get_json("/v1/account").error().starts_with("Lekta's server could not be reached: "));
    // The check fails during the handshake, before the request and its session are sent.
    EXPECT_TRUE(other.requests().empty());
}

TEST(CheckId, IdsForRequestPaths) {
    // Letters, digits, "-" and "_" are allowed, from 1 to 40 of them; 40 and 41 characters test
    // the upper end. A valid id comes back unchanged. Slashes and percent signs are refused, so an
    // id stays one segment of the path.
    for (const std::string& id : std::vector<std::string>{"a", "A-b_9", std::string(40, 'z')}) EXPECT_EQ(check_id(id), id);
    for (const std::string& id : std::vector<std::string>{"", std::string(41, 'z'), "a.b", "a/b", "a b", "caf\xC3\xA9", "a%2F"})
        EXPECT_EQ(check_id(id).error(), "invalid id") << id;
}

}  // namespace
}  // namespace lekta::app
