/*
 * Imports fixture books with import_book in two ways: through a Dispatcher inside the test
 * process, and through the lekta-dispatch program run by a shell. In the first, SetUp opens a
 * library in a temporary folder and prepares state and sync, but a test must call manage() before
 * an import can succeed. The reply comes back as text, JSON on success and an error text
 * otherwise, and the tests compare that text. Side effects are read from the wake signal of sync,
 * from the database and from the stored files and covers.
 */
#include "app/commands/import_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/dispatcher.hpp"
#include "core/db/library.hpp"
#include "core/base/sha256.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lekta::testing::TempFolder;

const fs::path kBooks = LEKTA_FIXTURES_DIR;

// CommandReply can also hold a BytesReply; std::get would then throw, and the test would fail.
std::string text_of(const CommandReply& reply) {
    if (auto* json = std::get_if<webview::JsonReply>(&reply)) return json->json;
    return "error:" + std::get<webview::ErrorReply>(reply).text;
}

// Building the arguments as JSON escapes quotes and backslashes in the path, which joining strings
// would not.
std::string path_args(const fs::path& path) { return nlohmann::json{{"path", path.string()}}.dump(); }

class ImportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder_ / "books");
        fs::create_directories(folder_ / "covers");
        auto library = open_library(folder_.path());
        // A failed ASSERT in SetUp skips the test body and leaves before *library is read below.
        ASSERT_TRUE(library) << library.error().message;
        state_ = std::make_shared<AppState>();
        state_->library_handle = *library;
        sync_ = std::make_shared<Sync>();
        CommandTable table;
        register_import_commands(table);
        dispatcher_ = std::make_unique<Dispatcher>(std::make_shared<CommandTable>(std::move(table)));
    }

    // Kept out of SetUp so that a test can see what the command answers while no state is managed.
    void manage() {
        dispatcher_->manage(sync_);
        dispatcher_->manage(state_);
    }

    std::string call(const std::string& args) {
        std::promise<CommandReply> answer;
        auto future = answer.get_future();
        // The handler captures the promise by reference; that holds because call() does not return
        // before the future has its answer.
        EXPECT_TRUE(dispatcher_->run("import_book", args, [&](CommandReply reply) { answer.set_value(std::move(reply)); }));
        EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
        return text_of(future.get());
    }

    // Imports and tells whether the sync task was woken (the wake-up is consumed).
    std::pair<std::string, bool> import_and_wake(const fs::path& path) {
        // Drops a wake-up left by an earlier import, so that the result below belongs to this one
        // alone.
        sync_->wake_signal().wait_for(0ms);
        auto answer = call(path_args(path));
        // A zero wait only polls, so the command must have raised the signal by the time its
        // answer arrived.
        return {answer, sync_->wake_signal().wait_for(0ms)};
    }

    // Runs one or more statements under the library lock, which is released on return so that the
    // next command can take it. A failed ASSERT leaves this helper only, not the calling test.
    void sql(const std::string& statement) {
        auto guard = state_->library_handle->lock();
        ASSERT_TRUE(guard);
        ASSERT_TRUE((**guard).connection.execute_batch(statement));
    }

    // Members are destroyed from last to first: the dispatcher goes before this fixture's hold on
    // sync and state, and the folders go last.
    TempFolder folder_;
    TempFolder outside_;
    std::shared_ptr<AppState> state_;
    std::shared_ptr<Sync> sync_;
    std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(ImportCommand, ArgumentsAndStateAreCheckedFirst) {
    // Before the state is managed, a bad argument is still reported first.
    EXPECT_EQ(call("{}"), "error:invalid args `path` for command `import_book`: command import_book missing required key path");
    // The path is well formed here, so decoding passes and the missing state is what stops the
    // command.
    EXPECT_EQ(call(path_args(kBooks / "book.pdf")),
              "error:state not managed for field `state` on command `import_book`. You must call `.manage()` before "
              "using this command");
    manage();
    EXPECT_EQ(call(R"({"path": 7})"),
              "error:invalid args `path` for command `import_book`: invalid type: integer `7`, expected a string");
}

TEST_F(ImportCommand, AnswersTheBookWithFlagsInOrder) {
    manage();
    // ordered_json keeps the keys as they stand in the text; plain json would sort them and put
    // "created" before "drm_protected".
    const auto answer = nlohmann::ordered_json::parse(call(path_args(kBooks / "pandoc-epub3.epub")));
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"book", "drm_protected", "created", "warnings"}));
    EXPECT_EQ(answer["drm_protected"], false);
    EXPECT_EQ(answer["created"], true);
    EXPECT_EQ(answer["warnings"], nlohmann::ordered_json::array());
    const auto& book = answer["book"];
    EXPECT_EQ(book["metadata"]["title"], "The Salt Marsh Letters");
    // The answer carries the full path in the library folder, with the book's uuid as the file
    // name.
    EXPECT_EQ(book["cover_path"], (folder_ / "covers" / (book["uuid"].get<std::string>() + ".jpg")).string());
    ASSERT_EQ(book["files"].size(), 1u);
    EXPECT_EQ(book["files"][0]["format"], "epub");
    EXPECT_EQ(book["files"][0]["protection"], "none");
}

TEST_F(ImportCommand, DrmFlagLooksAtEveryFileOfTheBook) {
    manage();
    const auto locked = nlohmann::json::parse(call(path_args(kBooks / "drm-adobe.epub")));
    EXPECT_EQ(locked["drm_protected"], true);
    // The title equals the file name without its extension, and there are no authors and no cover.
    EXPECT_EQ(locked["book"]["metadata"]["title"], "drm-adobe");
    EXPECT_EQ(locked["book"]["metadata"]["authors"], nlohmann::json::array());
    EXPECT_EQ(locked["book"]["cover_path"], nullptr);

    // A second, unprotected file of the same book.
    const auto pdf = nlohmann::json::parse(call(path_args(kBooks / "book.pdf")));
    // The UPDATE has no WHERE: it gives both file rows to the protected book, whose own row keeps
    // its value. It runs before the DELETE, so no file still points to the PDF's book when that
    // goes.
    sql("UPDATE files SET book_id = " + locked["book"]["id"].dump() + "; DELETE FROM books WHERE id = " +
        pdf["book"]["id"].dump());
    const auto again = nlohmann::json::parse(call(path_args(kBooks / "book.pdf")));
    EXPECT_EQ(again["created"], false);
    // The PDF itself has no protection; the flag is true because of the other file of the book it
    // now belongs to.
    EXPECT_EQ(again["drm_protected"], true);
    EXPECT_EQ(again["book"]["files"].size(), 2u);
}

TEST_F(ImportCommand, WakesSyncOnlyWhenRowsChanged) {
    manage();
    const auto pdf = kBooks / "book.pdf";
    const auto epub = kBooks / "pandoc-epub3.epub";
    auto [first, woken] = import_and_wake(pdf);
    EXPECT_TRUE(woken) << first;
    // The same content again changes nothing.
    auto [second, woken_again] = import_and_wake(pdf);
    EXPECT_NE(second.find(R"("created":false)"), std::string::npos) << second;
    EXPECT_FALSE(woken_again);
    // An unprotected EPUB is refreshed on every import, so rows change even when no value does.
    EXPECT_TRUE(import_and_wake(epub).second);
    EXPECT_TRUE(import_and_wake(epub).second);
    // A failure that changed nothing does not wake it.
    auto [missing, woken_by_missing] = import_and_wake(outside_ / "missing.epub");
    EXPECT_EQ(missing, "error:io error: No such file or directory (os error 2)");
    EXPECT_FALSE(woken_by_missing);
    // Rows inserted and rolled back still moved the count.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON files BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // This book is new to the library, so the import has to insert a file row and meets the
    // trigger. RAISE(ABORT) supplies the text "refused" that the answer ends with.
    auto [refused, woken_by_refusal] = import_and_wake(kBooks / "calibre.mobi");
    EXPECT_EQ(refused, "error:database error: refused");
    EXPECT_TRUE(woken_by_refusal);
}

TEST_F(ImportCommand, ErrorsReachThePageAsTheirTexts) {
    manage();
    // The folder bears a book's extension, so it is refused for being a folder and not for its
    // name.
    fs::create_directories(outside_ / "folder.pdf");
    EXPECT_EQ(call(path_args(outside_ / "folder.pdf")), "error:'" + (outside_ / "folder.pdf").string() + "' is a folder, not a file");
    EXPECT_TRUE(call(path_args(kBooks / "bad-encryption.epub")).starts_with("error:xml error: "));
    EXPECT_TRUE(call(path_args(kBooks / "zip-encrypted-manifest.epub")).starts_with("error:archive error: "));
}

// The real setup and dispatcher in their own process.
class ImportThroughTool : public ::testing::Test {
protected:
    struct Run {
        int status;
        std::string out;
    };
    // Standard output goes to a file because std::system hands back only a status. The arguments
    // are quoted since their JSON contains double quotes, which the shell would otherwise remove.
    Run dispatch(const std::string& args) {
        const std::string command = "LEKTA_LIBRARY=" + testing::shell_quote(library_.path().string()) +
                                    " LEKTA_CALIBRE_DEBUG=/nonexistent " +
                                    testing::shell_quote(std::string(LEKTA_BINARY_DIR) + "/app/lekta-dispatch") +
                                    " import_book " + testing::shell_quote(args) + " > " +
                                    testing::shell_quote((scratch_ / "out").string()) + " 2>/dev/null";
        const int raw = std::system(command.c_str());
        // std::system returns a wait status, not the exit code: on Linux an exit with 1 arrives as
        // 256, and WEXITSTATUS turns it back into 1.
        return {WEXITSTATUS(raw), testing::read_whole_file(scratch_ / "out")};
    }
    // Runs within one test share this library, while the captured output stays outside it in
    // scratch_ and cannot appear among the stored files.
    TempFolder library_;
    TempFolder scratch_;
};

TEST_F(ImportThroughTool, ImportsOnceAndReportsFailures) {
    const auto first = dispatch(path_args(kBooks / "calibre.azw3"));
    ASSERT_EQ(first.status, 0) << first.out;
    const auto book = nlohmann::json::parse(first.out);
    EXPECT_EQ(book["created"], true);
    EXPECT_EQ(book["book"]["metadata"]["title"], "calibre");
    const auto sha = sha256_hex(testing::read_whole_file(kBooks / "calibre.azw3"));
    // Files are stored by content: a digest that starts with "ab12" puts the book in books/ab/
    // under the whole digest plus its extension.
    EXPECT_EQ(book["book"]["files"][0]["path"],
              (library_.path() / "books" / sha.substr(0, 2) / (sha + ".azw3")).string());

    // This is a new process, so it can recognise the book only by what the first run left on disk.
    const auto again = dispatch(path_args(kBooks / "calibre.azw3"));
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(nlohmann::json::parse(again.out)["created"], false);
    EXPECT_EQ(nlohmann::json::parse(again.out)["book"]["id"], book["book"]["id"]);

    const auto epub = dispatch(path_args(kBooks / "calibre.epub"));
    ASSERT_EQ(epub.status, 0) << epub.out;
    const auto epub_book = nlohmann::json::parse(epub.out)["book"];
    // A braced list of two plain strings makes a JSON array; it would become an object only if
    // each element were a pair starting with a string.
    EXPECT_EQ(epub_book["metadata"]["authors"], (nlohmann::json{"Ada Brennan", "Tomas Okafor"}));
    const fs::path cover = library_.path() / "covers" / (epub_book["uuid"].get<std::string>() + ".jpg");
    EXPECT_EQ(epub_book["cover_path"], cover.string());

    const auto missing = dispatch(path_args(scratch_ / "gone.pdf"));
    EXPECT_EQ(missing.status, 1);
    // The program prints the bare error text and a newline; the "error:" prefix of the other
    // fixture comes from text_of.
    EXPECT_EQ(missing.out, "io error: No such file or directory (os error 2)\n");
    const auto unreadable = dispatch(path_args(kBooks / "bad-encryption.epub"));
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_TRUE(unreadable.out.starts_with("xml error: ")) << unreadable.out;
    const auto encrypted = dispatch(path_args(kBooks / "zip-encrypted-manifest.epub"));
    EXPECT_EQ(encrypted.status, 1);
    EXPECT_EQ(encrypted.out, "archive error: No password provided\n");

    // The failures left no row, no stored file and no cover.
    EXPECT_EQ(testing::run_sqlite3(library_.path() / "lekta.db", "SELECT count(*) FROM books; SELECT count(*) FROM files;"),
              "2\n2\n");
    std::vector<fs::path> stored;
    // The walk is recursive because books lie in subfolders named by two digits; those folders
    // themselves are left out.
    for (const auto& item : fs::recursive_directory_iterator(library_.path() / "books"))
        if (!item.is_directory()) stored.push_back(item.path().filename());
    // Directory iteration has no fixed order, so both lists are sorted before they are compared.
    std::sort(stored.begin(), stored.end());
    const auto epub_sha = sha256_hex(testing::read_whole_file(kBooks / "calibre.epub"));
    auto expected = std::vector<fs::path>{sha + ".azw3", epub_sha + ".epub"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected);
    std::vector<fs::path> covers;
    for (const auto& item : fs::directory_iterator(library_.path() / "covers")) covers.push_back(item.path());
    // Two books but one cover: importing calibre.azw3 put none in the folder.
    EXPECT_EQ(covers, std::vector<fs::path>{cover});
}

}  // namespace
}  // namespace lekta::app
