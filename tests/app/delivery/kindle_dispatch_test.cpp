// The Kindle settings commands and Send to Kindle through lekta-dispatch: the real setup and
// dispatcher, one process per command, on a library of imported fixture books.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lekta_dispatch_tool.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta::testing {
namespace {

namespace fs = std::filesystem;

// The build has to define this macro. import() puts the path into JSON without escaping it, so the
// folder's path must not hold quotes or backslashes.
const fs::path kFixtures = LEKTA_FIXTURES_DIR;

// Commands run in separate processes and share their state through lekta.db and kindle.json in the
// library folder. The tests prepare that state with import(), sql() or a settings file written by
// hand, run a command, then compare its answer with what is on disk.
class KindleDispatch : public ::testing::Test {
protected:
    Dispatched dispatch(const std::string& command, const std::string& args = "{}") {
        // TMPDIR points into the fixture so that the work folders of send_to_kindle land where
        // leftovers() counts them.
        return run_lekta_dispatch(library_.path(), command, args,
                                  "HOME=" + shell_quote(home_.path().string()) + " TMPDIR=" + shell_quote(temp_.path().string()));
    }

    // Imports a fixture book and gives it the title; gives the book's id.
    std::string import(const std::string& fixture, const std::string& title) {
        const Dispatched imported = dispatch("import_book", R"({"path":")" + (kFixtures / fixture).string() + "\"}");
        // Throws because ASSERT macros work only in functions that return void. The exception
        // fails the test before a wrong id can be used.
        if (imported.status != 0) throw std::runtime_error(imported.out);
        // The highest id belongs to the book just imported, since the process that added it has
        // already ended and no other one is adding books.
        std::string id = sql("SELECT max(id) FROM books;");
        id.pop_back();  // the line break
        // The title goes into a quoted SQL string as it stands, so it must not hold an apostrophe.
        sql("UPDATE books SET metadata = json_set(metadata, '$.title', '" + title + "') WHERE id = " + id + ";");
        return id;
    }

    std::string sql(const std::string& statements) { return run_sqlite3(database(), statements); }
    fs::path database() const { return library_.path() / "lekta.db"; }
    fs::path settings_file() const { return library_.path() / "kindle.json"; }

    // What is left below the shared folder of the Kindle work folders.
    std::size_t leftovers() const {
        const fs::path shared = temp_ / "lekta-send-to-kindle";
        // A call that fails early may never create the shared folder, and a directory_iterator on
        // a missing folder would throw.
        if (!fs::exists(shared)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(shared), fs::directory_iterator()));
    }

    TempFolder library_;
    TempFolder home_;
    TempFolder temp_;
};

TEST_F(KindleDispatch, SettingsAnswerAndRememberTheDrive) {
    const std::string defaults = R"({"reader":null,"drive":null,"method":"app","mail":null,"lekta":[]})";
    EXPECT_EQ(dispatch("kindle_settings").out, defaults);
    // Reading the settings must not create the file; the next step depends on there being none.
    EXPECT_FALSE(fs::exists(settings_file()));

    // No file: the defaults with the drive are written.
    EXPECT_EQ(dispatch("remember_reader_drive", R"({"name":" KOBOeReader "})").out, "null");
    // The drive name keeps its outer spaces, unlike a collection name, which is trimmed.
    EXPECT_EQ(dispatch("kindle_settings").out,
              R"({"reader":null,"drive":" KOBOeReader ","method":"app","mail":null,"lekta":[]})");
    EXPECT_EQ(read_whole_file(settings_file()),
              "{\n  \"reader\": null,\n  \"drive\": \" KOBOeReader \",\n  \"method\": \"app\",\n  \"mail\": null,\n  \"lekta\": []\n}");

    // Every other field stays; unknown keys go; the later name wins; an empty name is a name.
    write_whole_file(settings_file(),
                     R"({"reader":"kobo","drive":"old","method":"email","mail":{"kindle":["k@kindle.com"],"from":"me@example.org",)"
                     R"("host":"smtp.example.org","port":465,"username":"me","token":"x"},"lekta":["l@kindle.com"],"theme":"dark"})");
    EXPECT_EQ(dispatch("remember_reader_drive", R"({"name":"PB632"})").out, "null");
    EXPECT_EQ(dispatch("remember_reader_drive", R"({"name":"Łódź \"Reader\""})").out, "null");
    // This is the answer of the command, not the text of the file: the token given under mail does
    // not appear in it.
    const std::string kept = R"({"reader":"kobo","drive":"Łódź \"Reader\"","method":"email","mail":{"kindle":["k@kindle.com"],)"
                             R"("from":"me@example.org","host":"smtp.example.org","port":465,"username":"me"},"lekta":["l@kindle.com"]})";
    EXPECT_EQ(dispatch("kindle_settings").out, kept);
    // Looked up in the file itself, which shows that the unknown key was dropped when the settings
    // were written back.
    EXPECT_EQ(read_whole_file(settings_file()).find("theme"), std::string::npos);
    EXPECT_EQ(dispatch("remember_reader_drive", R"({"name":""})").out, "null");
    EXPECT_NE(dispatch("kindle_settings").out.find(R"("drive":"",)"), std::string::npos);

    // A damaged file fails both commands and is left as it was.
    const std::string damaged = "{\"reader\":\"kindle\"}";
    write_whole_file(settings_file(), damaged);
    // The damaged text is 19 characters long, so column 19 is its closing brace, the point where
    // the object ends without a method.
    const std::string damaged_text = "The Kindle settings (kindle.json) are damaged: missing field `method` at line 1 column 19";
    EXPECT_EQ(dispatch("kindle_settings").out, damaged_text);
    const Dispatched refused = dispatch("remember_reader_drive", R"({"name":"X"})");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, damaged_text);
    EXPECT_EQ(read_whole_file(settings_file()), damaged);

    // The file is still damaged at this point, yet the answer is about the argument, so arguments
    // are read before the settings.
    EXPECT_EQ(dispatch("remember_reader_drive", R"({"name":7})").out,
              "invalid args `name` for command `remember_reader_drive`: invalid type: integer `7`, expected a string");
}

TEST_F(KindleDispatch, SendToKindlePreparesTheFilesAndReportsTheAppMissing) {
    const std::string sendable = import("pandoc-epub3.epub", "Harbour");
    const std::string mobi_only = import("calibre.mobi", "Only Mobi");
    const std::string locked = import("drm-adobe.epub", "Locked");
    const std::string pdf = import("book.pdf", "Paper");

    struct Case {
        std::string ids;
        int status;
        std::string out;
    };
    // One book that can be sent is enough for status 0, with the others named in warnings. When
    // none can, the same texts become the error, one per line. A repeated id adds no warning, an
    // empty list fails with no text, and of two unknown ids the first, 999, is reported although a
    // good book stands before it.
    const std::vector<Case> cases = {
        {"[" + sendable + "," + mobi_only + "]", 0,
         R"({"app_missing":true,"sent":0,"warnings":["\"Only Mobi\" has no EPUB, PDF or TXT file, which Send to Kindle needs."]})"},
        {"[" + pdf + "," + pdf + "]", 0, R"({"app_missing":true,"sent":0,"warnings":[]})"},
        {"[" + mobi_only + "," + locked + "]", 1,
         "\"Only Mobi\" has no EPUB, PDF or TXT file, which Send to Kindle needs.\n\"Locked\" is protected by DRM."},
        {"[]", 1, ""},
        {"[" + sendable + ",999," + pdf + ",998]", 1, "book 999 not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids);
        const Dispatched sent = dispatch("send_to_kindle", R"({"ids":)" + c.ids + "}");
        EXPECT_EQ(sent.status, c.status);
        EXPECT_EQ(sent.out, c.out);
        // Checked after refusals as well as successes: the process has ended by now, so it must
        // have removed its work folder itself.
        EXPECT_EQ(leftovers(), 0u);
    }

    // A stored file that fails to read half-way through the books: the copies written before
    // it go with the work folder.
    const std::string unreadable = import("book.txt", "Unreadable");
    // On Linux this path exists and can be opened, but reading it from the start fails with EIO,
    // error 5. The failure therefore comes while the file is being copied, not when it is looked
    // up.
    sql("UPDATE files SET path = '/proc/self/mem' WHERE book_id = " + unreadable + ";");
    // The good book has to come first, or there would be no earlier copy to clean up.
    const Dispatched failed = dispatch("send_to_kindle", R"({"ids":[)" + sendable + "," + unreadable + "]}");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "io error: Input/output error (os error 5)");
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(KindleDispatch, AmazonsAppIsNeverThere) {
    // The second round checks that trying to open the app does not change either answer. Both
    // commands answer false and do not report an error.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dispatch("amazons_app_installed").out, "false");
        EXPECT_EQ(dispatch("open_amazons_app").out, "false");
    }
}

}  // namespace
}  // namespace lekta::testing
