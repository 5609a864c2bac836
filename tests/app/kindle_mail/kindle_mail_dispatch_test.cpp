// Saving the Kindle settings and sending books by mail through lekta-dispatch: the real setup
// and dispatcher, one process per command, against a real mail server (aiosmtpd) and a real
// gnome-keyring, in a network namespace of the test's own; the account-server route against
// the test account server.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "lekta_dispatch_tool.hpp"
#include "run_tool.hpp"
#include "smtp_test_server.hpp"
#include "temp_folder.hpp"
#include "test_server_program.hpp"

namespace lekta::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = LEKTA_FIXTURES_DIR;
const std::string kAppPasswordText =
    "The mail server did not accept the user name or password. Gmail, iCloud and Yahoo need an app password, not "
    "your normal one. (permanent error (535): 5.7.8 Authentication credentials invalid)";

// The settings object with mail to 127.0.0.1:465; `mail` replaces the whole mail object.
std::string email_settings(const std::string& mail) {
    // The order of the keys matters: the tests compare this text with the answer of
    // kindle_settings character by character.
    return R"({"reader":"kindle","drive":null,"method":"email","mail":)" + mail + R"(,"lekta":[]})";
}
// The Kindle addresses are given as a JSON array. The other values are put between quotes as they
// are, so a caller has to escape them for JSON itself.
std::string mail_object(const std::string& kindle = R"(["ada@kindle.com"])", const std::string& from = "me@example.org",
                        const std::string& host = "127.0.0.1", const std::string& username = "reader@example.org") {
    return R"({"kindle":)" + kindle + R"(,"from":")" + from + R"(","host":")" + host +
           R"(","port":465,"username":")" + username + R"("})";
}
// The settings go in as JSON, the password as plain text between quotes, so it must not contain a
// quote or a backslash.
std::string save_args(const std::string& settings, const std::string& password) {
    return R"({"settings":)" + settings + R"(,"password":")" + password + "\"}";
}

// Every command is a new process, so what one leaves for the next has to be in the library folder,
// the home folder or the keyring. The mail server runs through the whole test, and its counts add
// up from step to step.
class KindleMailDispatch : public ::testing::Test {
protected:
    // Home and temporary folder are the test's own, so nothing of the real user is touched and
    // leftovers can be counted. The Polish locale applies to every command.
    Dispatched dispatch(const std::string& command, const std::string& args) {
        return run_lekta_dispatch(library_.path(), command, args,
                                  "HOME=" + shell_quote(home_.path().string()) + " TMPDIR=" +
                                      shell_quote(temp_.path().string()) + " LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8");
    }

    // Imports a fixture book and gives it the title; gives the book's id.
    std::string import(const std::string& fixture, const std::string& title) {
        const Dispatched imported = dispatch("import_book", R"({"path":")" + (kFixtures / fixture).string() + "\"}");
        // Throws because ASSERT cannot be used in a function that returns a value.
        if (imported.status != 0) throw std::runtime_error(imported.out);
        // The book just imported has the highest id.
        std::string id = run_sqlite3(library_ / "lekta.db", "SELECT max(id) FROM books;");
        // sqlite3 ends its output with a line break, which would spoil the SQL and JSON the id is
        // put into.
        id.pop_back();
        // Changes the title in the library only, not in the book file, which makes it an edit that
        // sending has to carry over. The title is placed in the SQL as it is, so it must not
        // contain a single quote.
        run_sqlite3(library_ / "lekta.db",
                    "UPDATE books SET metadata = json_set(metadata, '$.title', '" + title + "') WHERE id = " + id + ";");
        return id;
    }

    fs::path settings_file() const { return library_ / "kindle.json"; }
    // secret-tool fails when it finds no entry; "|| true" turns that into an empty text.
    static std::string stored_password(const std::string& user) {
        return run_tool("(secret-tool lookup service 'Lekta: Send to Kindle' username " + shell_quote(user) + " || true)");
    }
    // What is left below the shared folder of the Kindle work folders.
    std::size_t leftovers() const {
        const fs::path shared = temp_ / "lekta-send-to-kindle";
        // The shared folder appears only once a book has been prepared, and iterating over a
        // missing folder would throw.
        if (!fs::exists(shared)) return 0;
        // Counts the entries inside; the shared folder itself may stay.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(shared), fs::directory_iterator()));
    }

    SmtpTestServer mail_server_{465, {"--tls", "implicit"}};
    TempFolder library_;
    TempFolder home_;
    TempFolder temp_;
};

TEST_F(KindleMailDispatch, SavingChecksInOrderThenLogsInThenStores) {
    struct Case {
        std::string name;
        std::string args;
        std::string text;
    };
    // The name of the keyring entry: user, " at ", host.
    const std::string user = "reader@example.org at 127.0.0.1";
    // Most cases bring the password that would log in, so the refusal can only come from the check
    // they are named after. Blank means nothing but white space: the \\t reaches the command as a
    // JSON escape for a tab. The last case lacks a required field and fails while the arguments
    // are read, before any of the checks.
    const std::vector<Case> refused = {
        {"no mail settings", save_args(email_settings("null"), "app password"), "Enter your email settings first."},
        {"no Kindle address", save_args(email_settings(mail_object("[]")), "app password"),
         "Enter your Kindle's email address."},
        {"not a mailbox", save_args(email_settings(mail_object(R"(["ada@kindle.com","Ada kindle.com"])")), "app password"),
         "\"Ada kindle.com\" is not an email address."},
        {"not a Kindle address", save_args(email_settings(mail_object(R"(["ada@example.org"])")), "app password"),
         "ada@example.org is not a Kindle address. It should end in @kindle.com."},
        {"sender not a mailbox", save_args(email_settings(mail_object(R"(["ada@kindle.com"])", "me")), "app password"),
         "\"me\" is not an email address."},
        {"blank server", save_args(email_settings(mail_object(R"(["ada@kindle.com"])", "me@example.org", " \\t ")), "app password"),
         "Enter the mail server and user name."},
        {"blank user", save_args(email_settings(mail_object(R"(["ada@kindle.com"])", "me@example.org", "127.0.0.1", "  ")), "x"),
         "Enter the mail server and user name."},
        {"no password typed or stored", save_args(email_settings(mail_object()), ""),
         "Enter the password for this mail account."},
        {"server route without an address",
         save_args(R"({"reader":"kindle","drive":null,"method":"lekta","mail":null,"lekta":[]})", ""),
         "Enter your Kindle's email address."},
        {"server route with four addresses",
         save_args(R"({"reader":"kindle","drive":null,"method":"lekta","mail":null,"lekta":["a@kindle.com","b@kindle.com","c@kindle.com","d@kindle.com"]})", ""),
         "Lekta can send to three Kindles at most."},
        {"settings not settings", save_args(R"({"reader":"kindle"})", ""),
         "invalid args `settings` for command `save_kindle_settings`: missing field `method`"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const Dispatched saved = dispatch("save_kindle_settings", c.args);
        EXPECT_EQ(saved.status, 1);
        EXPECT_EQ(saved.out, c.text);
    }
    // Nothing reached the mail server before the password step, and nothing was stored.
    EXPECT_EQ(mail_server_.connections(), 0u);
    EXPECT_FALSE(fs::exists(settings_file()));
    EXPECT_EQ(stored_password(user), "");

    // A refused login stores nothing either.
    EXPECT_EQ(dispatch("save_kindle_settings", save_args(email_settings(mail_object()), "normal password")).out,
              kAppPasswordText);
    // The login was really tried, unlike in the cases above, and still left neither file nor
    // password.
    EXPECT_EQ(mail_server_.events("auth").size(), 1u);
    EXPECT_FALSE(fs::exists(settings_file()));
    EXPECT_EQ(stored_password(user), "");

    // The right password: logged in, stored, then the settings written as received. Four
    // addresses and a country domain pass the mail route.
    const std::string kindles = R"(["ada@kindle.com","Bee <bee@Kindle.co.uk>","c@free.kindle.com","d@kindle.com"])";
    const std::string settings = email_settings(mail_object(kindles));
    EXPECT_EQ(dispatch("save_kindle_settings", save_args(settings, "app password")).out, "null");
    EXPECT_EQ(stored_password(user), "app password");
    // Compared as text, so neither the order of keys nor the spelling of an address may change on
    // the way through the file.
    EXPECT_EQ(dispatch("kindle_settings", "{}").out, settings);
    EXPECT_TRUE(mail_server_.events("message").empty()) << "the test login sends no mail";

    // No password typed: the stored one logs in and stays.
    const std::string other_sender = email_settings(mail_object(kindles, "Me <me@example.org>"));
    EXPECT_EQ(dispatch("save_kindle_settings", save_args(other_sender, "")).out, "null");
    EXPECT_EQ(dispatch("kindle_settings", "{}").out, other_sender);
    EXPECT_EQ(stored_password(user), "app password");
    // One refused login, one with the typed password and one with the stored password.
    EXPECT_EQ(mail_server_.events("auth").size(), 3u);

    // Other readers and Amazon's app are saved without any check.
    for (const std::string& unchecked : {std::string(R"({"reader":"kobo","drive":null,"method":"email","mail":null,"lekta":[]})"),
                                         std::string(R"({"reader":"kindle","drive":"K","method":"app","mail":null,"lekta":["x"]})")}) {
        EXPECT_EQ(dispatch("save_kindle_settings", save_args(unchecked, "")).out, "null");
        EXPECT_EQ(dispatch("kindle_settings", "{}").out, unchecked);
    }
    // Still three, so these two saves did not log in.
    EXPECT_EQ(mail_server_.events("auth").size(), 3u);
}

TEST_F(KindleMailDispatch, EmailToKindleMailsTheEditedBook) {
    // Three kinds of book: one that takes its edit, one whose empty title cannot be written into
    // the file, and one that may not be sent at all.
    const std::string harbour = import("pandoc-epub3.epub", "Harbour Edited");
    const std::string untitled = import("pandoc-epub2.epub", "");
    const std::string locked = import("drm-adobe.epub", "Locked");
    ASSERT_EQ(dispatch("save_kindle_settings", save_args(email_settings(mail_object()), "app password")).out, "null");

    EXPECT_EQ(dispatch("email_to_kindle", R"({"id":)" + harbour + "}").out, "null");
    const fs::path attachment = temp_ / "received.epub";
    const nlohmann::json read = mail_server_.read_message(1, attachment);
    EXPECT_EQ(read["subject"], "Harbour Edited");
    EXPECT_EQ(read["parts"][1]["filename"], "Harbour Edited.epub");
    EXPECT_EQ(read["parts"][1]["content_type"], "application/epub+zip");
    // Reads the title out of the received file, so the edit is in the book itself and not just in
    // the subject and the file name.
    EXPECT_NE(run_tool("ebook-meta " + shell_quote(attachment.string())).find("Harbour Edited"), std::string::npos);
    // Sent by a process under the Polish locale, the date is in English.
    EXPECT_TRUE(std::regex_search(mail_server_.raw_message(1),
                                  std::regex("\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
                                             "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) 20[0-9][0-9] ")));

    // An EPUB that cannot carry the edits goes unchanged, and the answer is the note.
    EXPECT_EQ(dispatch("email_to_kindle", R"({"id":)" + untitled + "}").out,
              R"("\"\" was copied without your edits: Title cannot be empty.")");
    // The unchanged book was sent as well; its note is a remark on a success, not an error.
    EXPECT_EQ(mail_server_.events("message").size(), 2u);

    struct Case {
        std::string name;
        std::string id;
        std::string text;
    };
    // The locked book is named by its title in the library, the missing one by its id, as it has
    // no title to show.
    const std::vector<Case> refused = {
        {"no book", "999", "book 999 not found"},
        {"nothing to send", locked, "\"Locked\" is protected by DRM."},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const Dispatched sent = dispatch("email_to_kindle", R"({"id":)" + c.id + "}");
        EXPECT_EQ(sent.status, 1);
        EXPECT_EQ(sent.out, c.text);
    }

    // A password changed at the server since: the title, then the server's refusal.
    const std::string entry = "service 'Lekta: Send to Kindle' username 'reader@example.org at 127.0.0.1'";
    // Changes the stored password instead of the server's, which has the same effect: the two no
    // longer match. printf adds no line break, which would become part of the password.
    run_tool("secret-tool clear " + entry + " && printf changed | secret-tool store --label=x " + entry);
    EXPECT_EQ(dispatch("email_to_kindle", R"({"id":)" + harbour + "}").out, "\"Harbour Edited\": " + kAppPasswordText);

    // Amazon's app, or mail without mail settings: set up mail first.
    for (const std::string& settings : {std::string(R"({"method":"app"})"), std::string(R"({"method":"email"})")}) {
        // Written straight to the file, past the checks of the save command, which would refuse
        // mail without mail settings.
        write_whole_file(settings_file(), settings);
        EXPECT_EQ(dispatch("email_to_kindle", R"({"id":)" + harbour + "}").out,
                  "Set up email under Kindle settings first.");
    }
    // Neither the refused books, the failed login nor the missing settings added a message to the
    // two sent above.
    EXPECT_EQ(mail_server_.events("message").size(), 2u);
    // Covers every attempt of this test, so the work folders are removed after failures too.
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(KindleMailDispatch, TheServerRouteHandsTheBookToTheAccountServer) {
    TestServerProgram account_server;
    // The account is registered at the connected server, so connecting comes first.
    ASSERT_EQ(dispatch("connect_server", R"({"url":")" + account_server.base_url() + "\"}").status, 0);
    ASSERT_EQ(dispatch("register", R"({"email":"ada@example.org","password":"secret-password"})").status, 0);
    const std::string harbour = import("pandoc-epub3.epub", "Harbour");
    // Written directly, so the route is tested without the save command.
    write_whole_file(settings_file(), R"({"method":"lekta","lekta":["ada@kindle.com"]})");

    EXPECT_EQ(dispatch("email_to_kindle", R"({"id":)" + harbour + "}").out, "null");
    const nlohmann::json log = nlohmann::json::parse(run_tool("curl -s " + account_server.base_url() + "/_test/requests"));
    bool delivered = false;
    // The log may hold the requests of connecting and registering too, so the whole of it is
    // searched for the one that sends.
    for (const auto& request : log["requests"]) {
        if (request["target"] == "/v1/send") delivered = true;
    }
    EXPECT_TRUE(delivered) << log.dump();
    // The mail server was running all along, so a book sent by the wrong route would be noticed
    // here.
    EXPECT_EQ(mail_server_.connections(), 0u);

    // The save command refuses this empty list, but sending has to check again because the file
    // can hold it. The same text comes back with the book's title in front.
    write_whole_file(settings_file(), R"({"method":"lekta","lekta":[]})");
    EXPECT_EQ(dispatch("email_to_kindle", R"({"id":)" + harbour + "}").out,
              "\"Harbour\": Enter your Kindle's email address.");
    // One book was sent and one refused, and neither left a work folder.
    EXPECT_EQ(leftovers(), 0u);
}

}  // namespace
}  // namespace lekta::testing
