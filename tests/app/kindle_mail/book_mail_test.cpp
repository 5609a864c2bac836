// Mailing a book file over SMTP to a real mail server (aiosmtpd), with the password in a real
// gnome-keyring. Runs in a network namespace of its own, so the servers take ports 465 and 587.
#include "app/kindle_mail/book_mail.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <regex>

#include "app/kindle_mail/mail_password.hpp"
#include "app/kindle_mail/smtp_exchange.hpp"
#include "run_tool.hpp"
#include "smtp_test_server.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

namespace fs = std::filesystem;
using testing::SmtpTestServer;

const fs::path kFixtures = LEKTA_FIXTURES_DIR;
const std::string kUser = "reader@example.org";
// The one password that logs in at the test server. The others used below are answered with error
// 535.
const std::string kPassword = "app password";

// Each test starts the mail servers it needs and has a folder of its own, while passwords go to
// the keyring under the user and host of the settings.
class BookMail : public ::testing::Test {
protected:
    // The port also decides the kind of TLS in these tests: 465 is encrypted from the first byte,
    // 587 begins in the clear and switches with STARTTLS.
    static MailSettings settings(std::uint16_t port, std::string host = "127.0.0.1") {
        return {.kindle = {"a@kindle.com"}, .from = "me@example.org", .host = std::move(host), .port = port,
                .username = kUser};
    }
    // Stores through the same entry name that mailing looks up. ASSERT needs a void function and
    // ends only this helper, so a calling test goes on, already marked as failed.
    static void store_password(const MailSettings& mail, const std::string& password) {
        const auto entry = mail_password_entry(mail);
        ASSERT_TRUE(entry) << entry.error();
        ASSERT_TRUE(store_mail_password(*entry, password));
    }
    fs::path file(const std::string& name, const std::string& bytes) {
        const fs::path path = files_ / name;
        testing::write_whole_file(path, bytes);
        return path;
    }
    // copy_file throws when the target exists, so a name can be used once per test.
    fs::path fixture_copy(const std::string& fixture, const std::string& name) {
        const fs::path path = files_ / name;
        fs::copy_file(kFixtures / fixture, path);
        return path;
    }
    // Turns success into a text too, so one comparison covers both outcomes and a failure prints
    // its reason.
    static std::string error_of(const std::expected<void, std::string>& result) {
        return result ? "(sent)" : result.error();
    }

    testing::TempFolder files_;
};

TEST_F(BookMail, MailsTheBookOverImplicitTlsToEveryKindle) {
    ASSERT_NE(std::setlocale(LC_ALL, "pl_PL.UTF-8"), nullptr) << "scripts/setup makes the locale pl_PL.UTF-8";
    SmtpTestServer server(465, {"--tls", "implicit"});
    MailSettings mail = settings(465);
    // A name beyond ASCII has to be encoded in the header and read back unchanged.
    mail.from = "Łucja Żółw <me@example.org>";
    // The comma inside the quoted name must not split this address into two.
    mail.kindle = {"a@kindle.com", "\"Bee, B.\" <b@kindle.com>"};
    store_password(mail, kPassword);
    // The subject is the file name without its last extension, so the dot after "Mr" has to
    // survive.
    const fs::path book = fixture_copy("pandoc-epub3.epub", "Mr. Smith.epub");

    ASSERT_EQ(error_of(mail_book_file(mail, book)), "(sent)");
    // The locale belongs to the whole process; the checks below and later tests run under "C"
    // again.
    std::setlocale(LC_ALL, "C");

    // One connection, TLS from the first byte (no STARTTLS), greeted as [127.0.0.1], logged in.
    EXPECT_EQ(server.connections(), 1u);
    const auto greetings = server.events("ehlo");
    ASSERT_EQ(greetings.size(), 1u);
    EXPECT_EQ(greetings[0]["name"], "[127.0.0.1]");
    EXPECT_EQ(greetings[0]["tls"], true);
    const auto logins = server.events("auth");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["mechanism"], "PLAIN");
    EXPECT_EQ(logins[0]["success"], true);
    const auto messages = server.events("message");
    ASSERT_EQ(messages.size(), 1u);
    // The envelope carries bare addresses, while the headers checked further down keep the display
    // names.
    EXPECT_EQ(messages[0]["from"], "me@example.org");
    EXPECT_EQ(messages[0]["to"], nlohmann::json({"a@kindle.com", "b@kindle.com"}));
    EXPECT_EQ(messages[0]["authenticated"], true);

    const fs::path attachment = files_ / "received.epub";
    const nlohmann::json read = server.read_message(1, attachment);
    EXPECT_EQ(read["defects"], nlohmann::json::array());
    EXPECT_EQ(read["from"], "Łucja Żółw <me@example.org>");
    EXPECT_EQ(read["to"], "a@kindle.com, \"Bee, B.\" <b@kindle.com>");
    EXPECT_EQ(read["subject"], "Mr. Smith");
    EXPECT_EQ(read["mime_version"], "1.0");
    // Null means that the header is absent.
    EXPECT_EQ(read["cc"], nullptr);
    EXPECT_EQ(read["bcc"], nullptr);
    EXPECT_EQ(read["content_type"], "multipart/mixed");
    ASSERT_EQ(read["parts"].size(), 2u);
    EXPECT_EQ(read["parts"][0]["content_type"], "text/plain; charset=utf-8");
    EXPECT_EQ(read["parts"][0]["text"], "Sent from Lekta.");
    EXPECT_EQ(read["parts"][1]["content_type"], "application/epub+zip");
    EXPECT_EQ(read["parts"][1]["disposition"], "attachment");
    EXPECT_EQ(read["parts"][1]["filename"], "Mr. Smith.epub");
    EXPECT_EQ(read["parts"][1]["encoding"], "base64");
    // The attachment arrives byte for byte as the file on disk.
    EXPECT_EQ(testing::read_whole_file(attachment), testing::read_whole_file(book));

    // The date is in English and in UTC although the process ran under the Polish locale.
    const std::string raw = server.raw_message(1);
    EXPECT_TRUE(std::regex_search(raw, std::regex("\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
                                                  "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) 20[0-9][0-9] "
                                                  "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] \\+0000\r\n")))
        << raw.substr(0, 600);
}

TEST_F(BookMail, MailsTextWithAFileNameBeyondAsciiOverStarttls) {
    SmtpTestServer server(587, {"--tls", "starttls"});
    // "localhost" is accepted with the test server's certificate. The failure cases below show
    // that a host not counted as local is refused.
    const MailSettings mail = settings(587, "localhost");
    store_password(mail, kPassword);
    const std::string text = "Zażółć gęślą jaźń.\n";
    const fs::path book = file("Żółw. Tom 2.txt", text);

    ASSERT_EQ(error_of(mail_book_file(mail, book)), "(sent)");

    // Greeted in the clear, then again over TLS; the login only over TLS.
    const auto greetings = server.events("ehlo");
    ASSERT_EQ(greetings.size(), 2u);
    EXPECT_EQ(greetings[0]["tls"], false);
    EXPECT_EQ(greetings[1]["tls"], true);
    const auto logins = server.events("auth");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["tls"], true);
    const nlohmann::json read = server.read_message(1);
    EXPECT_EQ(read["defects"], nlohmann::json::array());
    EXPECT_EQ(read["subject"], "Żółw. Tom 2");
    EXPECT_EQ(read["parts"][1]["content_type"], "text/plain; charset=utf-8");
    EXPECT_EQ(read["parts"][1]["filename"], "Żółw. Tom 2.txt");
    EXPECT_EQ(read["parts"][1]["encoding"], "base64");
    // The length counts bytes: the 19 characters of the text, nine of them two bytes long in
    // UTF-8, make 28.
    EXPECT_EQ(read["parts"][1]["length"], text.size());
}

TEST_F(BookMail, FailuresOfTheServerAndTheirTexts) {
    const std::string cannot_use = "The mail server could not be used: ";
    // One way for the server to fail, with the text the user gets and the number of login attempts
    // the server should have seen, refused ones included.
    struct Case {
        std::string name;
        std::uint16_t port;
        std::vector<std::string> server;
        std::string host;
        std::vector<std::string> kindle;
        std::string password;
        std::string text;  // the whole text, or its beginning when it ends in "..."
        std::size_t logins;
    };
    // Logins are 0 where the sending stops before a password is given away: without TLS, with a
    // certificate that does not verify, or when no login is offered. "Localhost" with a capital
    // letter does not count as local, unlike "localhost" in the test above.
    const std::vector<Case> cases = {
        {"wrong password", 465, {"--tls", "implicit"}, "127.0.0.1", {"a@kindle.com"}, "normal password",
         "The mail server did not accept the user name or password. Gmail, iCloud and Yahoo need an app password, "
         "not your normal one. (permanent error (535): 5.7.8 Authentication credentials invalid)",
         1},
        {"refused recipient", 465, {"--tls", "implicit", "--refuse", "gone@kindle.com"}, "127.0.0.1",
         {"a@kindle.com", "gone@kindle.com"}, kPassword,
         cannot_use + "permanent error (550): 5.1.1 <gone@kindle.com>: Recipient address rejected: User unknown", 1},
        {"no STARTTLS on 587", 587, {"--tls", "none"}, "127.0.0.1", {"a@kindle.com"}, kPassword,
         cannot_use + "tls error: ...", 0},
        {"unverified certificate of a host that is not local", 587, {"--tls", "starttls"}, "Localhost",
         {"a@kindle.com"}, kPassword, cannot_use + "tls error: ...", 0},
        {"no login offered", 465, {"--tls", "implicit", "--no-auth"}, "127.0.0.1", {"a@kindle.com"}, kPassword,
         cannot_use + "internal client error: the server did not log the user in", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round of the loop, so its port is free again when the next case starts.
        SmtpTestServer server(c.port, c.server);
        MailSettings mail = settings(c.port, c.host);
        mail.kindle = c.kindle;
        // The port is not part of the entry, so cases with the same user and host replace each
        // other's password. That is why it is stored anew each time.
        store_password(mail, c.password);
        const std::string text = error_of(mail_book_file(mail, file("Harbour.epub", "not really a book")));
        // The three dots are cut off before comparing, since the rest of a TLS error is the TLS
        // library's wording.
        if (c.text.ends_with("...")) EXPECT_TRUE(text.starts_with(c.text.substr(0, c.text.size() - 3))) << text;
        else EXPECT_EQ(text, c.text);
        EXPECT_EQ(server.connections(), 1u);
        EXPECT_EQ(server.events("auth").size(), c.logins);
        // Holds for the refused recipient too: one bad address among two keeps the mail from both.
        EXPECT_TRUE(server.events("message").empty());
    }

    // Nothing listens, or port 0, which never means a default port.
    for (const std::uint16_t port : {std::uint16_t{587}, std::uint16_t{0}}) {
        SCOPED_TRACE(port);
        const MailSettings mail = settings(port);
        store_password(mail, kPassword);
        const std::string text = error_of(mail_book_file(mail, file("Harbour.epub", "book")));
        EXPECT_TRUE(text.starts_with(cannot_use + "Connection error")) << text;
    }
}

// The server runs although no case should reach it, so that a connection made too early would be
// counted.
TEST_F(BookMail, RefusedBeforeAnyConnection) {
    SmtpTestServer server(465, {"--tls", "implicit"});
    const fs::path book = file("Harbour.epub", "book");
    struct Case {
        std::string name;
        MailSettings mail;
        fs::path file;
        std::string text;
    };
    MailSettings no_kindle = settings(465);
    no_kindle.kindle.clear();
    MailSettings bad_from = settings(465);
    // The line break would start a header of its own and add a hidden recipient, so the whole text
    // is refused as an address.
    bad_from.from = "me@example.org\r\nBcc: x@example.org";
    MailSettings bad_kindle = settings(465);
    // Two of the three are not mailboxes, and the error names the first of them.
    bad_kindle.kindle = {"a@kindle.com", "b@kindle.com>", "c"};
    MailSettings other_user = settings(465);
    // The password below is stored for kUser only, so this user has none.
    other_user.username = "someone else";
    // The last two have no name to give the attachment: ".." names a folder, and the byte FF never
    // occurs in UTF-8.
    const std::vector<Case> cases = {
        {"no Kindle address", no_kindle, book, "missing destination address, invalid envelope"},
        {"sender not a mailbox", bad_from, book, "\"me@example.org\r\nBcc: x@example.org\" is not an email address."},
        {"a Kindle address not a mailbox", bad_kindle, book, "\"b@kindle.com>\" is not an email address."},
        {"no password for this user", other_user, book, "Enter the password for this mail account."},
        {"file gone", settings(465), files_ / "Gone.epub", "No such file or directory (os error 2)"},
        {"no file name", settings(465), files_ / "..", "the book has no usable file name"},
        {"file name not UTF-8", settings(465), files_ / "Harbour\xFF.epub", "the book has no usable file name"},
    };
    // With a password in place, the cases about the file cannot fail for the lack of one.
    store_password(settings(465), kPassword);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(mail_book_file(c.mail, c.file)), c.text);
    }
    // Checked after the loop, so it covers all the cases at once.
    EXPECT_EQ(server.connections(), 0u);
}

TEST_F(BookMail, FiftyMebibytesGoAndOneByteMoreDoesNot) {
    SmtpTestServer server(465, {"--tls", "implicit"});
    const MailSettings mail = settings(465);
    store_password(mail, kPassword);
    std::string bytes(kLargestMailedFile, '\0');
    // Breaks up the zeros with a byte at every 4093rd place. At i = 4093 the product is 126883,
    // which is cut to its lowest byte, 163.
    for (std::size_t i = 0; i < bytes.size(); i += 4093) bytes[i] = static_cast<char>(i * 31);
    const fs::path largest = file("Largest.epub", bytes);
    // Added after the first file is written, so the two files differ in size by exactly this byte.
    bytes.push_back('x');
    const fs::path larger = file("Larger.epub", bytes);

    // The file that is too large goes first, while the count of connections can still be compared
    // with 0.
    EXPECT_EQ(error_of(mail_book_file(mail, larger)), "is larger than 50 MB, Amazon's limit for email.");
    EXPECT_EQ(server.connections(), 0u);

    ASSERT_EQ(error_of(mail_book_file(mail, largest)), "(sent)");
    const nlohmann::json read = server.read_message(1);
    // The limit itself is allowed. Only the length and the name are compared here, not the
    // contents.
    EXPECT_EQ(read["parts"][1]["length"], kLargestMailedFile);
    EXPECT_EQ(read["parts"][1]["filename"], "Largest.epub");
}

// The password is handed to the transport directly, so the keyring plays no part. This is how
// settings can be tried before anything is stored.
TEST_F(BookMail, TheTestLoginLogsInAndSendsNothing) {
    // Both servers run at the same time on their own ports, and each case picks one by its port.
    SmtpTestServer implicit(465, {"--tls", "implicit"});
    SmtpTestServer without_login(587, {"--tls", "starttls", "--no-auth"});
    struct Case {
        std::uint16_t port;
        std::string password;
        std::string text;
    };
    const std::vector<Case> cases = {
        {465, kPassword, "(logged in)"},
        {465, "wrong", "The mail server did not accept the user name or password. Gmail, iCloud and Yahoo need an "
                       "app password, not your normal one. (permanent error (535): 5.7.8 Authentication credentials "
                       "invalid)"},
        {587, kPassword, "The mail server could not be used: internal client error: the server did not log the user in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        auto transport = smtp_transport(settings(c.port), c.password);
        ASSERT_TRUE(transport) << transport.error();
        const auto login = test_login(*transport);
        EXPECT_EQ(login ? "(logged in)" : smtp_error_text(login.error()), c.text);
    }
    // One connection for the right password and one for the wrong.
    EXPECT_EQ(implicit.connections(), 2u);
    EXPECT_EQ(without_login.connections(), 1u);
    EXPECT_TRUE(implicit.events("message").empty());
    // The server offered no login, so the password was never sent to it.
    EXPECT_TRUE(without_login.events("auth").empty());
}

TEST_F(BookMail, ThePasswordEntryIsTheUserAtTheServerAsStored) {
    // The spaces at the edges are deliberate: user and host go into the entry as they stand.
    // "Reader ", " at " and " mail.example.org" join to "Reader  at  mail.example.org", with two
    // spaces on both sides of "at".
    MailSettings mail = settings(465, " mail.example.org");
    mail.username = "Reader ";
    store_password(mail, "first");
    // Replaces the first password instead of adding a second entry, and keeps its own trailing
    // space.
    store_password(mail, "sec ret ");
    const auto read = read_mail_password(mail);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "sec ret ");
    // Read with another program, which pins the service and username attributes themselves and not
    // just that storing and reading agree.
    EXPECT_EQ(testing::run_tool("secret-tool lookup service 'Lekta: Send to Kindle' username 'Reader  at  mail.example.org'"),
              "sec ret ");
    MailSettings trimmed = mail;
    // Without the space it is another user, for whom nothing is stored.
    trimmed.username = "Reader";
    EXPECT_EQ(read_mail_password(trimmed).error(), "Enter the password for this mail account.");
}

}  // namespace
}  // namespace lekta::app
