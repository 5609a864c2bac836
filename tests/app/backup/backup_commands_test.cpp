// back_up_library and restore_library through lekta-dispatch: the real setup, dispatcher and event sink, one
// process per command, with the library changed from outside through the sqlite3 shell.

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/base/sha256.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta::testing {
namespace {

namespace fs = std::filesystem;

struct Dispatched {
    // The exit code, or -1 when the process did not exit by itself, for example after a signal.
    int status;
    std::string out;  // standard output and error together, in the order written
};

// Library, home and output folders are new for each test, while the commands within one test share
// them and see each other's changes.
class BackupCommand : public ::testing::Test {
protected:
    // Running a command first creates lekta.db with its tables, which add_book needs for its
    // inserts.
    void SetUp() override { ASSERT_EQ(dispatch("list_books", "{}").status, 0); }

    // The prefix stands between the variables and the program and is not quoted, so it can hold
    // further variables or a wrapping command such as faketime.
    Dispatched dispatch(const std::string& command, const std::string& args, const std::string& prefix = "") {
        const std::string line = "LEKTA_LIBRARY=" + shell_quote(library_.path().string()) + " HOME=" +
                                 shell_quote(home_.path().string()) + " " + prefix + " " +
                                 shell_quote(std::string(LEKTA_BINARY_DIR) + "/app/lekta-dispatch") + " " +
                                 shell_quote(command) + " " + shell_quote(args) + " 2>&1";
        FILE* pipe = ::popen(line.c_str(), "r");
        if (!pipe) throw std::runtime_error("popen failed");
        std::string out;
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        // Called only after reading to the end, so the child cannot be stuck on a full pipe while
        // this waits for it.
        const int status = ::pclose(pipe);
        // The sync task's status reports come when they come; they are not the command's.
        std::string kept;
        for (std::size_t start = 0; start < out.size();) {
            // Gives the position after the line break. When the last line has none, find gives
            // npos and min falls back to the last character: for "ab\ncd" the second line starts
            // at 3 and ends at min(npos, 4) + 1 = 5.
            const std::size_t end = std::min(out.find('\n', start), out.size() - 1) + 1;
            // 11 is the length of "event sync " with its closing space.
            if (out.compare(start, 11, "event sync ") != 0) kept.append(out, start, end - start);
            start = end;
        }
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, kept};
    }

    // A book with one stored file of this content (none when empty).
    void add_book(int id, const std::string& title, const std::string& content) {
        // The id is also the last digit of the uuid, so it has to be a single digit. The title
        // goes into JSON inside SQL without escaping and must hold no quotes or backslashes.
        std::string sql = "INSERT INTO books (id, uuid, metadata, added_at) VALUES (" + std::to_string(id) + ", '00000000-0000-4000-8000-00000000000" +
                          std::to_string(id) + "', '{\"title\":\"" + title +
                          "\",\"authors\":[],\"identifiers\":[],\"tags\":[]}', '2024-01-01 00:00:00');";
        if (!content.empty()) {
            // The file is named by its hash, in a folder named by the first two digits. Row and
            // file agree in path, size and hash, so the book counts as intact until a test changes
            // one side.
            const std::string sha = sha256_hex(content);
            const std::string stored = "books/" + sha.substr(0, 2) + "/" + sha + ".epub";
            fs::create_directories(library_.path() / "books" / sha.substr(0, 2));
            write_whole_file(library_.path() / stored, content);
            sql += "INSERT INTO files (book_id, format, protection, path, size, sha256) VALUES (" + std::to_string(id) +
                   ", 'epub', 'none', '" + stored + "', " + std::to_string(content.size()) + ", '" + sha + "');";
        }
        run_sqlite3(library_.path() / "lekta.db", sql);
    }

    // Has to build the same path as add_book. It depends on the content alone, so books with equal
    // content would share one file.
    fs::path stored(const std::string& content) const {
        const std::string sha = sha256_hex(content);
        return library_.path() / "books" / sha.substr(0, 2) / (sha + ".epub");
    }

    std::string backup_arg(const fs::path& dest) const { return R"({"dest":")" + dest.string() + "\"}"; }

    TempFolder library_;
    TempFolder home_;
    TempFolder out_;
};

TEST_F(BackupCommand, ProblemsAndProgressEventsBeforeTheAnswer) {
    add_book(1, "B1", "first");
    add_book(2, "B2", "second");
    add_book(3, "B3", "third");
    add_book(4, "B4", "");
    add_book(5, "B5", "fifth");
    // Each book now fails in its own way: B2 has lost its file, B3 holds other content, and B5 has
    // an intact file but a hash in capitals, which is compared exactly and so counts as damage. B4
    // had no file from the start. Only B1 can be backed up.
    fs::remove(stored("second"));
    write_whole_file(stored("third"), "changed");
    run_sqlite3(library_.path() / "lekta.db", "UPDATE files SET sha256 = upper(sha256) WHERE book_id = 5;");
    const fs::path dest = out_ / "b.zip";
    const Dispatched run = dispatch("back_up_library", backup_arg(dest));
    ASSERT_EQ(run.status, 0) << run.out;
    // The total is 4 and not 5, because B4 has no file to read. The count also moves on for files
    // that turn out missing or damaged.
    const std::string events = "event backup-progress {\"done\":0,\"total\":4}\n"
                               "event backup-progress {\"done\":1,\"total\":4}\n"
                               "event backup-progress {\"done\":2,\"total\":4}\n"
                               "event backup-progress {\"done\":3,\"total\":4}\n"
                               "event backup-progress {\"done\":4,\"total\":4}\n";
    // Both streams were captured together, so this comparison also proves that the events come
    // before the answer. B4 leads the problems although its id is higher than those of B2 and B3.
    EXPECT_EQ(run.out, events + "{\"books\":1,\"bytes\":" + std::to_string(fs::file_size(dest)) +
                           R"(,"problems":["\"B4\": its file is not on this computer","\"B2\": its file is missing from the library",)"
                           R"("\"B3\": its file in the library is damaged","\"B5\": its file in the library is damaged"]})" "\n");
    // Books with a problem leave no entry behind. The folder name stands in for the empty list of
    // authors.
    EXPECT_EQ(run_tool("unzip -Z1 " + shell_quote(dest.string())), "Books/Unknown author/B1.epub\nlekta-backup.json\n");
    EXPECT_EQ(dispatch("back_up_library", R"({"dest":7})").status, 1);
}

TEST_F(BackupCommand, EntriesAreDatedByTheLocalTimeOfTheBackup) {
    add_book(1, "Dated", "content");
    const fs::path dest = out_ / "dated.zip";
    // The fixed time zone makes the local time the same on any machine.
    const Dispatched run = dispatch("back_up_library", backup_arg(dest), "TZ=UTC faketime -f '2026-03-05 14:07:59'");
    ASSERT_EQ(run.status, 0) << run.out;
    // ZIP stores seconds in steps of two, so 14:07:59 becomes 14:07:58 for the book and the
    // manifest alike. The manifest's own text, checked below, keeps the 59.
    EXPECT_EQ(run_python(R"(
import sys, zipfile
for i in zipfile.ZipFile(sys.stdin.read()).infolist():
    print('%04d-%02d-%02d %02d:%02d:%02d' % i.date_time)
)", dest.string()),
              "2026-03-05 14:07:58\n2026-03-05 14:07:58\n");
    EXPECT_NE(run_tool("unzip -p " + shell_quote(dest.string()) + " lekta-backup.json").find("\"created\": \"2026-03-05 14:07:59\""),
              std::string::npos);
}

TEST_F(BackupCommand, SettingsSectionFromTheKindleSettings) {
    struct Case {
        const char* what;
        std::string file;  // kindle.json, none when empty
        std::string kindle;
    };
    // Written with sorted keys and no spaces, to match what the Python script prints.
    const std::string defaults = R"({"drive":null,"lekta":[],"mail":null,"method":"app","reader":null})";
    // Unreadable settings count as none and do not fail the backup. In the last case the members
    // the file lacks are filled from the defaults, and the password is dropped both at the top and
    // inside mail.
    const std::vector<Case> cases = {
        {"no file", "", defaults},
        {"a damaged file", "{\"method\": ", defaults},
        {"mail settings and a stray password member",
         R"({"reader":"kobo","method":"email","password":"hunter2","mail":{"kindle":["k@kindle.com"],"from":"f@x","host":"h","port":587,"username":"u","password":"hunter2"}})",
         R"({"drive":null,"lekta":[],"mail":{"from":"f@x","host":"h","kindle":["k@kindle.com"],"port":587,"username":"u"},"method":"email","reader":"kobo"})"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the previous case wrote, so a case without a file really has none.
        fs::remove(library_.path() / "kindle.json");
        if (!c.file.empty()) write_whole_file(library_.path() / "kindle.json", c.file);
        const fs::path dest = out_ / ("s" + std::to_string(++n) + ".zip");
        const Dispatched run = dispatch("back_up_library", backup_arg(dest));
        ASSERT_EQ(run.status, 0) << run.out;
        // An empty library still sends one event, with a total of 0.
        EXPECT_EQ(run.out, "event backup-progress {\"done\":0,\"total\":0}\n{\"books\":0,\"bytes\":" +
                               std::to_string(fs::file_size(dest)) + ",\"problems\":[]}\n");
        const std::string manifest = run_tool("unzip -p " + shell_quote(dest.string()) + " lekta-backup.json");
        // Printing the section again in a fixed form keeps the comparison free of the manifest's
        // own order and spacing.
        EXPECT_EQ(run_python("import json, sys\nprint(json.dumps(json.loads(sys.stdin.read())['settings']['kindle'], "
                             "sort_keys=True, separators=(',', ':')))\n",
                             manifest),
                  c.kindle + "\n");
        EXPECT_EQ(read_whole_file(dest).find("hunter2"), std::string::npos);
    }
}

TEST_F(BackupCommand, RestoreSendsItsEventsBeforeItsAnswer) {
    add_book(1, "One", "first");
    add_book(2, "Two", "second");
    const fs::path dest = out_ / "r.zip";
    ASSERT_EQ(dispatch("back_up_library", backup_arg(dest)).status, 0);
    // Leaves book 1 without its file row and removes book 2 entirely; the stored files stay on
    // disk.
    run_sqlite3(library_.path() / "lekta.db", "DELETE FROM files; DELETE FROM books WHERE id = 2;");
    const Dispatched run = dispatch("restore_library", R"({"path":")" + dest.string() + "\"}");
    ASSERT_EQ(run.status, 0) << run.out;
    // Book 1 is recognised and counted as existing, book 2 is added. Both advance the progress, so
    // the total is 2.
    EXPECT_EQ(run.out, "event backup-progress {\"done\":0,\"total\":2}\n"
                       "event backup-progress {\"done\":1,\"total\":2}\n"
                       "event backup-progress {\"done\":2,\"total\":2}\n"
                       "{\"added\":1,\"existing\":1,\"problems\":[]}\n");
    // Shows that the existing book got its file back too, which the counts in the answer do not
    // tell.
    EXPECT_EQ(run_sqlite3(library_.path() / "lekta.db", "SELECT count(*) FROM files;"), "2\n");
    write_whole_file(out_ / "notes.txt", "no backup");
    const Dispatched refused = dispatch("restore_library", R"({"path":")" + (out_ / "notes.txt").string() + "\"}");
    EXPECT_EQ(refused.status, 1);
    // The whole output, so a refused file produces no progress event.
    EXPECT_EQ(refused.out, "This is not a backup made by Lekta\n");
}

}  // namespace
}  // namespace lekta::testing
