// Runs under with-keyring, against the test account server and a raw responder on 127.0.0.1.
#include "app/delivery/server_delivery.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "account_client_fixture.hpp"
#include "app/delivery/delivery_token.hpp"
#include "app/delivery/server_delivery_commands.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "command_call.hpp"
#include "raw_responder.hpp"
#include "run_tool.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

namespace fs = std::filesystem;
using test_server::RawResponder;
using test_server::RawScript;
using test_server::ScriptedAnswer;
using testing::ServerForm;
using testing::answering;
using testing::scripted;

// One address for each of two endings that the delivery takes. The order counts: both the address
// list the server reads back and the joined X-Lekta-To header are compared with it as it stands.
const std::vector<std::string> kTwoKindles = {"ada@kindle.com", "bob@free.kindle.com"};

// Folds success and failure into one string, so a table of cases needs a single expected column
// and a failed check prints the error text itself.
std::string shown(const std::expected<void, std::string>& result) { return result ? "ok" : result.error(); }

// The token as another program reads it from the keyring, or "" when there is none.
std::string token_seen_from_outside() {
    // Asks a separate program instead of the delivery code, so a token that was only kept in
    // memory would not be found. Error output is dropped, which leaves the empty string when the
    // lookup finds nothing.
    return testing::run_shell("secret-tool lookup service 'Lekta: Kindle delivery' username token 2>/dev/null").out;
}

// Each test of this suite runs once for every server form. The forms differ in the words that open
// an error text and in the token, which only the default server gets.
class ServerDelivery : public testing::AccountClientTest, public ::testing::WithParamInterface<ServerForm> {
protected:
    // The server has to be chosen before a test body runs, because sign_in stores its session for
    // whichever server is current at that moment.
    void SetUp() override { point_client_at(base_url(), GetParam()); }

    std::string server_word() const { return GetParam() == ServerForm::Default ? "Lekta's server" : "The server"; }

    // An account on the server and its session stored for the current server (a connected
    // server takes no upload without one).
    std::string sign_in() {
        server.create_account({"ada@example.org", "secret-password"});
        // The session comes straight from the test server, without the client's own sign-in. A
        // refused sign-in gives an empty string here and does not stop the test.
        const std::string session = server.sign_in("ada@example.org", "Desk").value_or("");
        store_session_text(session);
        return session;
    }

    fs::path book(const std::string& name, std::size_t size = 5) const {
        const fs::path path = folder_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned. With the default size of 5 the content
        // is "bbbbb".
        std::ofstream(path, std::ios::binary) << std::string(size, 'b');
        return path;
    }

    testing::TempFolder folder_;
};

// The two uploads differ in everything optional: the first has two addresses and no test mark, the
// second has one address, a name outside ASCII and the test mark.
TEST_P(ServerDelivery, UploadsTheFileWithItsHeaders) {
    const std::string session = sign_in();
    ASSERT_EQ(shown(deliver_through_server(kTwoKindles, book("My Book.epub"), false)), "ok");
    ASSERT_EQ(shown(deliver_through_server({"ada@kindle.com"}, book("Ü.pdf", 3), true)), "ok");

    // These are the server's reading of the requests, with the address list split and the name
    // decoded. The raw header values are checked further down through requests().
    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].to, kTwoKindles);
    EXPECT_EQ(uploads[0].name, "My Book.epub");
    EXPECT_EQ(uploads[0].body, "bbbbb");
    EXPECT_EQ(uploads[0].session, session);
    // An upload that is not a test leaves the header out altogether; it does not send a "no".
    EXPECT_EQ(uploads[0].test, std::nullopt);
    EXPECT_EQ(uploads[1].name, "Ü.pdf");
    EXPECT_EQ(uploads[1].test, "yes");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The addresses are joined by a comma alone, with no space after it.
    EXPECT_EQ(requests[0].header("X-Lekta-To"), "ada@kindle.com,bob@free.kindle.com");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/octet-stream");

    if (GetParam() == ServerForm::Default) {
        // One token, made on first use, kept in the keyring and sent with every upload.
        const std::string token = token_seen_from_outside();
        // The token is 32 bytes in base64 without padding: 256 bits at 6 bits a character need 43
        // characters.
        EXPECT_EQ(token.size(), 43u);
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        // The same stored value in both uploads shows that the second one read the token back and
        // did not make a new one.
        EXPECT_EQ(uploads[0].token, token);
        EXPECT_EQ(uploads[1].token, token);
    } else {
        // A server of the user's own never gets the token, and none is made.
        EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
        // This holds only when the token stored by the run for the default server is gone from the
        // keyring by now.
        EXPECT_EQ(token_seen_from_outside(), "");
    }
}

// Each row scripts one answer, sends one upload and compares the resulting text. Only a 200 whose
// body is one JSON object counts as success, so 201 and 204 fail although they are success codes
// in HTTP.
TEST_P(ServerDelivery, OnlyStatus200Succeeds) {
    const std::string not_accepted = server_word() + " did not accept this (";
    // The trailing space is a marker for the loop below: the reason that follows comes from the
    // JSON reader, so only this beginning is compared.
    const std::string nonsense = server_word() + " gave an answer that makes no sense: ";
    // For an upload the members of the answer do not matter, so unknown and even repeated ones
    // pass. A refusal with a known code gets its own sentence; other statuses give the general
    // text with the number, such as "did not accept this (500)."
    const struct {
        const char* what;
        ScriptedAnswer answer;
        std::string expected_prefix;  // the whole text when it ends with a full stop
    } cases[] = {
        {"200 {}", scripted(200, "{}"), "ok"},
        {"200 unknown members", scripted(200, R"( {"queued":true,"queued":1} )"), "ok"},
        {"200 empty", scripted(200, ""), nonsense},
        {"200 broken", scripted(200, "{\"a\":"), nonsense},
        {"200 not an object", scripted(200, "[]"), nonsense},
        {"200 text after", scripted(200, "{} {}"), nonsense},
        {"201", scripted(201, "{}"), not_accepted + "201)."},
        {"204", scripted(204, ""), not_accepted + "204)."},
        {"too_large", ScriptedAnswer::refusal(413, "too_large"),
         "is larger than 28 MB, the most Lekta can deliver. Amazon's app takes larger books."},
        {"full", ScriptedAnswer::refusal(429, "full"),
         "Lekta's email has reached its limit for today. Try again tomorrow, or choose another way to send "
         "books in the Kindle settings."},
        {"daily_limit", ScriptedAnswer::refusal(429, "daily_limit"),
         "That is the most for one day. Try again tomorrow."},
        {"mail", ScriptedAnswer::refusal(502, "mail"),
         "The email could not be sent. Check the address, or try again in a while."},
        {"401 empty keeps the session", scripted(401, ""), not_accepted + "401)."},
        {"500 HTML", scripted(500, "<p>down</p>", "text/html"), not_accepted + "500)."},
    };
    // Any text will do as a session, since the scripted answers replace the server's own check of
    // it.
    store_session_text("S1");
    const fs::path file = book("a.epub");
    for (const auto& [what, answer, expected] : cases) {
        // The override serves a single request, so it has to be set again for every row.
        server.override_next(answering(answer));
        const std::string got = shown(deliver_through_server({"ada@kindle.com"}, file, false));
        if (expected.ends_with(" ")) EXPECT_TRUE(got.starts_with(expected)) << what << ": " << got;
        else EXPECT_EQ(got, expected) << what;
        // The session must outlive all these failures. A bare 401 with an empty body keeps it too;
        // the status alone does not sign the user out.
        EXPECT_EQ(stored_session(), "S1") << what;
    }

    // The session refusal forgets the stored session.
    server.override_next(answering(ScriptedAnswer::refusal(401, "session")));
    // Kept for the end because this refusal clears the session that every row of the loop expects
    // to find.
    EXPECT_EQ(shown(deliver_through_server({"ada@kindle.com"}, file, false)), kLoggedOutText);
    EXPECT_EQ(stored_session(), "(none)");
}

// Reads what the server says about its sender and the remaining deliveries, and writes it out
// again as JSON, so that defaults, limits and refusals can be compared as text.
TEST_P(ServerDelivery, TheDeliveryState) {
    const std::string nonsense = server_word() + " gave an answer that makes no sense: ";
    // Gives either the error text or the JSON. Both returns must have the same string type, as the
    // lambda's return type is deduced from them.
    const auto state = [] {
        auto delivery = kindle_delivery_blocking();
        if (!delivery) return delivery.error();
        JsonWriter out;
        write_delivery(out, *delivery);
        return out.take();
    };
    sign_in();
    // The four settings come back in this order as sender, subscribed, free and left.
    server.change_settings([](test_server::Settings& settings) { settings.sender = {"mail@lekta.invalid", true, 3, 1}; });
    EXPECT_EQ(state(), R"({"sender":"mail@lekta.invalid","subscribed":true,"free":3,"left":1})");

    // Only sender is required; the others fall back to false and 0. The counts are unsigned 32-bit
    // numbers, so 4294967295 passes while 4294967296 and -1 are refused. A null is not taken for a
    // missing member, and a repeated sender is refused although unknown members are ignored.
    const struct {
        std::string body;
        std::string expected;  // a nonsense text is matched by its start and the reason's
    } cases[] = {
        {R"({"sender":"s"})", R"({"sender":"s","subscribed":false,"free":0,"left":0})"},
        {R"({"left":4294967295,"x":[1],"sender":"s"})", R"({"sender":"s","subscribed":false,"free":0,"left":4294967295})"},
        {"{}", nonsense + "missing field `sender`"},
        {R"({"x":1})", nonsense + "missing field `sender`"},
        {R"({"sender":"s","sender":"t"})", nonsense},
        {R"({"sender":"s","free":4294967296})", nonsense},
        {R"({"sender":"s","free":-1})", nonsense},
        {R"({"sender":"s","subscribed":null})", nonsense},
        {"", nonsense},
    };
    for (const auto& [body, expected] : cases) {
        server.override_next(answering(scripted(200, body)));
        const std::string got = state();
        // A start match serves both kinds of row: the JSON texts end in their closing brace, while
        // the nonsense texts may go on with the reader's reason.
        EXPECT_TRUE(got.starts_with(expected)) << body << ": " << got;
    }

    // Signed out: the token goes with the default server, no session header with either.
    ASSERT_TRUE(forget_session());
    // Drops the earlier calls, so that request 0 below is the one made while signed out.
    server.clear_requests();
    (void)state();
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/v1/sender");
    EXPECT_EQ(request.header("X-Lekta-Session"), std::nullopt);
    EXPECT_EQ(request.header("Authorization").has_value(), GetParam() == ServerForm::Default);
    EXPECT_EQ(request.body, "");
}

// Every one of these errors is found on this side. No session is stored, not even for the
// connected server, because nothing gets far enough to need one.
TEST_P(ServerDelivery, FailuresBeforeAnyRequest) {
    const fs::path file = book("a.epub");
    const std::string header_refused = server_word() + " could not be reached: the header X-Lekta-To holds a control character and cannot be sent";
    // The broken addresses end like Kindle ones and so pass the address rule. The one with a NUL
    // is built with its length of 14, as a plain literal would stop after "a". The file with the
    // \xFF byte does not exist either, yet its name is what is refused, so the name is checked
    // before the file is opened.
    const struct {
        std::vector<std::string> addresses;
        fs::path path;
        std::string expected;
    } cases[] = {
        {{}, file, "Enter your Kindle's email address."},
        {{"a@kindle.com", "b@kindle.com", "c@kindle.com", "d@kindle.com"}, file, "Lekta can send to three Kindles at most."},
        {{"a@example.org"}, file, "a@example.org is not a Kindle address. It should end in @kindle.com."},
        // A line break passes the address rule but never reaches the wire.
        {{"a@x\r\nX-Evil: yes\r\nb@kindle.com"}, file, header_refused},
        {{std::string("a\0b@kindle.com", 14)}, file, header_refused},
        {{"a@kindle.com"}, folder_ / "missing.epub", "No such file or directory (os error 2)"},
        {{"a@kindle.com"}, "/", "the book has no usable file name"},
        {{"a@kindle.com"}, folder_ / "..", "the book has no usable file name"},
        {{"a@kindle.com"}, folder_ / "a\xFF.epub", "the book has no usable file name"},
    };
    for (const auto& [addresses, path, expected] : cases)
        EXPECT_EQ(shown(deliver_through_server(addresses, path, false)), expected) << path;
    // The requests are not cleared between the rows, so this one check covers all of them.
    EXPECT_TRUE(server.requests().empty());
}

// The limit is inclusive: a file of exactly that size goes through, and one more byte is refused
// without asking the server.
TEST_P(ServerDelivery, TheLargestFileIs28MiB) {
    sign_in();
    const fs::path largest = book("largest.pdf", kLargestDelivery);
    EXPECT_EQ(shown(deliver_through_server({"a@kindle.com"}, largest, false)), "ok");
    ASSERT_EQ(server.uploads().size(), 1u);
    // 28 * 1024 * 1024 is 29,360,128. It is written out here so that a change to kLargestDelivery
    // fails the test.
    EXPECT_EQ(server.uploads()[0].body.size(), 29'360'128u);

    // Without this the successful upload above would still be listed, and the empty check at the
    // end would fail.
    server.clear_requests();
    const fs::path over = book("over.pdf", kLargestDelivery + 1);
    // The text is the same one that a 413 "too_large" answer from the server gives, so the user
    // can't tell which side refused.
    EXPECT_EQ(shown(deliver_through_server({"a@kindle.com"}, over, false)),
              "is larger than 28 MB, the most Lekta can deliver. Amazon's app takes larger books.");
    EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(BothServers, ServerDelivery, ::testing::Values(ServerForm::Default, ServerForm::Connected),
                         testing::form_name);

// The order of the headers as they go on the wire (the HTTP library of the test server sorts
// them by name).
class DeliveryOnTheWire : public testing::AccountClientTest {
protected:
    // One script answers both requests of the test. Its "{}" is enough for an upload to succeed
    // but holds no sender for the delivery state. The Content-Length of 2 has to match that body.
    RawResponder raw_{RawScript{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"}};
    testing::TempFolder folder_;
};

// The names of the program's own headers in the order sent.
std::vector<std::string> own_headers(const std::string& request) {
    std::vector<std::string> names;
    // Skips the request line, which also holds no header name.
    std::size_t at = request.find("\r\n") + 2;
    while (at < request.size()) {
        const std::size_t end = request.find("\r\n", at);
        // Two line ends in a row mark the end of the headers, so the body is never searched. A
        // request cut off in the middle of a line ends the walk as well.
        if (end == at || end == std::string::npos) break;
        const std::string name = request.substr(at, request.find(':', at) - at);
        // Headers that the HTTP client adds by itself, such as Host, are left out, as their place
        // is not what the test is about.
        if (name.starts_with("X-") || name == "Content-Type" || name == "Authorization") names.push_back(name);
        at = end + 2;
    }
    return names;
}

TEST_F(DeliveryOnTheWire, HeadersInTheirOrder) {
    // The default form is needed here, since the Authorization header goes to no other server.
    point_client_at(raw_.base_url(), ServerForm::Default);
    store_session_text("S2");
    const fs::path file = folder_ / "Ü A-B.epub";
    std::ofstream(file) << "EPUB";
    ASSERT_EQ(shown(deliver_through_server(kTwoKindles, file, true)), "ok");
    // Called for the request it sends; the refusal that follows is expected.
    auto delivery = kindle_delivery_blocking();
    ASSERT_FALSE(delivery);  // "{}" has no sender

    const auto requests = raw_.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string token = token_seen_from_outside();
    const std::string& upload = requests[0];
    EXPECT_TRUE(upload.starts_with("POST /v1/send HTTP/1.1\r\n")) << upload;
    // Passing true for the test mark and storing a session makes all six headers appear, so their
    // full order can be checked.
    EXPECT_EQ(own_headers(upload), (std::vector<std::string>{"Content-Type", "X-Lekta-To", "X-Lekta-Name",
                                                              "Authorization", "X-Lekta-Session", "X-Lekta-Test"}));
    // Looks for the headers as one unbroken piece, values included. In the name everything but the
    // letters is percent-encoded as UTF-8 bytes: Ü becomes %C3%9C, the space %20, the hyphen %2D
    // and the full stop %2E.
    const std::string expected_block = "Content-Type: application/octet-stream\r\n"
                                       "X-Lekta-To: ada@kindle.com,bob@free.kindle.com\r\n"
                                       "X-Lekta-Name: %C3%9C%20A%2DB%2Eepub\r\n"
                                       "Authorization: Bearer " + token + "\r\n"
                                       "X-Lekta-Session: S2\r\n"
                                       "X-Lekta-Test: yes\r\n";
    EXPECT_NE(upload.find(expected_block), std::string::npos) << upload;
    // The file's bytes follow the blank line directly and nothing comes after them.
    EXPECT_TRUE(upload.ends_with("\r\n\r\nEPUB")) << upload;

    const std::string& state = requests[1];
    EXPECT_TRUE(state.starts_with("GET /v1/sender HTTP/1.1\r\n")) << state;
    // Reading the state carries only the token and the session; it has no body and thus no
    // Content-Type.
    EXPECT_EQ(own_headers(state), (std::vector<std::string>{"Authorization", "X-Lekta-Session"}));
    EXPECT_NE(state.find("Authorization: Bearer " + token + "\r\nX-Lekta-Session: S2\r\n"), std::string::npos);
}

// Keeps the SetUp of the base class, which leaves the client on the default server, the one form
// for which a token is made.
class DeliveryToken : public testing::AccountClientTest {};

TEST_F(DeliveryToken, DeliveriesStartingTogetherStoreOneToken) {
    testing::TempFolder folder;
    const fs::path file = folder / "a.epub";
    std::ofstream(file) << "EPUB";
    // Both requests are held until both have arrived, so both took their token first.
    server.override_path("/v1/send", test_server::Override{.answer = std::nullopt, .hold = true});
    // Sized before the threads start, so each one writes its own element and no lock is needed.
    std::vector<std::string> results(2);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 2; ++i)
        threads.emplace_back([&, i] { results[i] = shown(deliver_through_server({"a@kindle.com"}, file, false)); });
    // Must not be an ASSERT: returning early would destroy threads that are not joined, which ends
    // the whole program. The release and the joins have to run even when the wait fails.
    EXPECT_TRUE(server.wait_until_held(2));
    server.release_held();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(results, (std::vector<std::string>{"ok", "ok"}));

    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 2u);
    const std::string stored = token_seen_from_outside();
    EXPECT_EQ(stored.size(), 43u);
    // Both uploads must carry the token that ended up in the keyring. A delivery that sent one of
    // its own making would fail here.
    EXPECT_EQ(uploads[0].token, stored);
    EXPECT_EQ(uploads[1].token, stored);
    // Counts the items by the lines that begin with "[/". A result of 2 would mean that each
    // delivery had stored a token beside the other's.
    const std::string items = testing::run_shell(
        "secret-tool search --all service 'Lekta: Kindle delivery' 2>&1 | grep -c '^\\[/'").out;
    EXPECT_EQ(items, "1");
}

TEST(DeliveryTokenForm, TwoUuidsInUrlSafeBase64) {
    // Repeated because the token is random: a digit that should be fixed could come out right by
    // chance in a single try.
    for (int i = 0; i < 50; ++i) {
        const std::string token = new_delivery_token();
        ASSERT_EQ(token.size(), 43u);
        // The version and variant bits of both UUIDs: bytes 6 and 8, and 22 and 24.
        std::string base64 = token;
        // The base64 program knows the standard alphabet, so '-' and '_' are turned back first.
        // The '=' added below fills 43 characters up to 44, a multiple of four.
        for (char& c : base64) c = c == '-' ? '+' : c == '_' ? '/' : c;
        const testing::ShellRun decoded =
            testing::run_shell("printf '%s=' '" + base64 + "' | base64 -d | od -An -tx1 -v | tr -d ' \\n'");
        // 32 bytes give 64 hex digits, 32 for each UUID.
        ASSERT_EQ(decoded.out.size(), 64u) << token;
        for (std::size_t uuid : {0u, 32u}) {
            // Byte 6 starts at hex digit 12, and its first digit is the version, 4 for a random
            // UUID. Byte 8 starts at digit 16, where the variant bits 10 leave only 8, 9, a or b.
            EXPECT_EQ(decoded.out[uuid + 12], '4') << token;
            EXPECT_NE(std::string("89ab").find(decoded.out[uuid + 16]), std::string::npos) << token;
        }
    }
    EXPECT_NE(new_delivery_token(), new_delivery_token());
}

// The command as the page calls it.
TEST_F(DeliveryToken, TheKindleDeliveryCommand) {
    // The table is filled before it is moved into the dispatcher. No state is managed here, as
    // this command answers without it.
    CommandTable table;
    register_server_delivery_commands(table);
    Dispatcher dispatcher(std::make_shared<CommandTable>(std::move(table)));
    EXPECT_EQ(testing::call_command(dispatcher, "kindle_delivery", "{}"),
              R"({"sender":"books@lekta-test.invalid","subscribed":false,"free":10,"left":10})");
    server.override_next(answering(ScriptedAnswer::refusal(401, "session")));
    EXPECT_EQ(testing::call_command(dispatcher, "kindle_delivery", "{}"), "error:" + std::string(kLoggedOutText));
}

// send_test_book as the page calls it, with the system's temporary folder of its own.
class TestBookDelivery : public testing::AccountClientTest {
protected:
    void SetUp() override {
        testing::AccountClientTest::SetUp();
        // Has to be set before a command runs, so that the work folders are made where leftovers()
        // looks for them.
        env_.set("TMPDIR", temp_.path().string());
        CommandTable table;
        register_server_delivery_commands(table);
        dispatcher_ = std::make_unique<Dispatcher>(std::make_shared<CommandTable>(std::move(table)));
    }

    // The kindles are pasted in as a ready JSON array and the title goes between quotes unescaped,
    // so a caller has to pass text that is valid JSON there.
    std::string send(const std::string& kindles, const std::string& title) {
        return testing::call_command(*dispatcher_, "send_test_book",
                                     R"({"kindles":)" + kindles + R"(,"title":")" + title +
                                         R"(","text":"Fish & <chips>","language":"en"})");
    }

    // What is left of the work folders.
    std::size_t leftovers() const {
        // A missing folder counts as 0, the same as an empty one. A test that cares about the
        // difference checks for the folder itself.
        const fs::path shared = temp_ / "lekta-send-to-kindle";
        if (!fs::exists(shared)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(shared), fs::directory_iterator()));
    }

    // Members are destroyed in reverse order, so the dispatcher and the environment setting go
    // before the folder they refer to.
    testing::TempFolder temp_;
    testing::ScopedEnv env_;
    std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(TestBookDelivery, UploadsTheBookWithTheTestHeader) {
    EXPECT_EQ(send(R"(["ada@kindle.com","bob@kindle.com"])", "A/B: C"), "null");
    EXPECT_EQ(leftovers(), 0u);
    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].to, (std::vector<std::string>{"ada@kindle.com", "bob@kindle.com"}));
    // The slash and the colon each become a hyphen in the file name, while the space stays.
    EXPECT_EQ(uploads[0].name, "A-B- C.epub");
    EXPECT_EQ(uploads[0].test, "yes");

    // The uploaded book holds the title as written, the escaped text and the packed cover.
    const fs::path book = temp_ / "uploaded.epub";
    std::ofstream(book, std::ios::binary) << uploads[0].body;
    // Prints the name of the first entry and its compression type, then one True for each match.
    // An EPUB must begin with an uncompressed mimetype entry, hence "mimetype 0".
    const std::string script = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(z.namelist()[0], z.getinfo('mimetype').compress_type)
print('<dc:title>A/B: C</dc:title>' in z.read('OPS/book.opf').decode())
print('<p>Fish &amp; &lt;chips&gt;</p>' in z.read('OPS/text.xhtml').decode())
print(z.read('OPS/cover.jpg') == open(sys.argv[2], 'rb').read())
)";
    EXPECT_EQ(testing::run_shell("/usr/bin/python3 -c " + testing::shell_quote(script) + " " + testing::shell_quote(book.string()) +
                                 " " + testing::shell_quote(std::string(LEKTA_SOURCE_DIR) + "/app/delivery/test_book_cover.jpg"))
                  .out,
              "mimetype 0\nTrue\nTrue\nTrue");
}

TEST_F(TestBookDelivery, FailuresLeaveNoWorkFolder) {
    // The address rule comes before any folder is made.
    EXPECT_EQ(send("[]", "T"), "error:Enter your Kindle's email address.");
    EXPECT_EQ(send(R"(["a@example.org"])", "T"), "error:a@example.org is not a Kindle address. It should end in @kindle.com.");
    // Stronger than leftovers() being 0: not even the shared parent folder has been made yet.
    EXPECT_FALSE(fs::exists(temp_ / "lekta-send-to-kindle"));

    // A line break in an address never reaches the server.
    EXPECT_EQ(send(R"(["a@x\r\nX-Evil: 1@kindle.com"])", "T"),
              "error:Lekta's server could not be reached: the header X-Lekta-To holds a control character and cannot "
              "be sent");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(leftovers(), 0u);

    server.override_next(answering(ScriptedAnswer::refusal(429, "daily_limit")));
    EXPECT_EQ(send(R"(["a@kindle.com"])", "T"), "error:That is the most for one day. Try again tomorrow.");
    // A refusal by the server comes after the book has been written, so the cleanup has to happen
    // on this path too.
    EXPECT_EQ(leftovers(), 0u);

    // A title too long for a file name.
    EXPECT_EQ(send(R"(["a@kindle.com"])", std::string(300, 'x')), "error:io error: File name too long (os error 36)");
    // The 300 letters exceed the 255 bytes that a file name may usually have on Linux, so the book
    // cannot be written, and still no folder stays behind.
    EXPECT_EQ(leftovers(), 0u);

    // Arguments are all required.
    EXPECT_EQ(testing::call_command(*dispatcher_, "send_test_book", R"({"kindles":["a@kindle.com"],"title":"T"})"),
              "error:invalid args `text` for command `send_test_book`: command send_test_book missing required key text");
}

}  // namespace
}  // namespace lekta::app
