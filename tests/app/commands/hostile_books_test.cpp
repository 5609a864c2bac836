// Books that anyone could share, made to freeze, exhaust or poison the program
// (tests/fixtures/make-hostile-books), through import, open, read_book_file, book: and export:
// each step gives its expected answer or error within a wall-time bound, nothing is written
// outside the library and nothing is left behind, and the next command still works.
//
// The time bound catches hangs and quadratic work, which took tens of seconds on these books;
// it is no speed measurement (bench/ has those) and leaves room for a loaded machine. The memory row bounds what many parallel
// book: requests make the process hold.

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/book_read_budget.hpp"
#include "app/commands/book_scheme_handler.hpp"
#include "app/dispatch/book_read_queue.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/update/update_commands.hpp"
#include "core/base/sha256.hpp"
#include "core/db/library.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kHostile = fs::path(LEKTA_FIXTURES_DIR) / "hostile";
constexpr auto kStepBound = 10s;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string text_of(const CommandReply& reply) {
    if (auto* json = std::get_if<webview::JsonReply>(&reply)) return json->json;
    if (auto* bytes = std::get_if<webview::BytesReply>(&reply)) return "bytes:" + std::to_string(bytes->bytes.size());
    return "error:" + std::get<webview::ErrorReply>(reply).text;
}

// The resident set of the process at its highest since the last reset, in bytes.
std::uint64_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// Starts a new peak: the kernel's high-water mark goes back to the present resident set.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Row {
    std::string book;
    std::string imported;  // "created", "created, warning:{beginning}", or "error:{beginning}"
    std::string opened;    // "opened" or "error:{text}"
    std::string chapter;   // a path for read_book_file
    std::string chapter_answer;   // "bytes:{size}" or "error:{beginning}"
    std::string resource;         // a book: path inside the EPUB, encoded
    std::string resource_answer;  // "200 {size}" or "404 {beginning}"
    std::string exported;         // "null", "note:{beginning}" or "error:{beginning}"
};

class HostileBooks : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"books", "covers"}) fs::create_directories(library_ / name);
        fs::create_directories(exports_);
        auto library = open_library(library_);
        ASSERT_TRUE(library) << library.error().message;
        state_ = std::make_shared<AppState>();
        state_->library_handle = *library;
        sync_ = std::make_shared<Sync>();
        dispatcher_ = std::make_unique<Dispatcher>(
            std::make_shared<CommandTable>(build_command_table(std::make_shared<UpdateState>())));
        dispatcher_->manage(sync_);
        dispatcher_->manage(state_);
    }

    // The answer as text, checked against the time bound.
    std::string call(const std::string& name, const std::string& args) {
        const auto started = std::chrono::steady_clock::now();
        std::promise<CommandReply> answer;
        auto future = answer.get_future();
        if (!dispatcher_->run(name, args, [&](CommandReply reply) { answer.set_value(std::move(reply)); }))
            return "unknown";
        if (future.wait_for(60s) != std::future_status::ready) return "timed out";
        const auto text = text_of(future.get());
        EXPECT_LT(std::chrono::steady_clock::now() - started, kStepBound) << name << " " << args.substr(0, 200);
        return text;
    }

    // A book that import refused is put into the library as another device would sync it, so
    // the reading steps still meet its file.
    std::pair<std::int64_t, std::int64_t> add_directly(const fs::path& file) {
        const std::string bytes = read_all(file);
        const std::string sha = sha256_hex(bytes);
        const fs::path stored = library_ / "books" / sha.substr(0, 2) / (sha + ".epub");
        fs::create_directories(stored.parent_path());
        fs::copy_file(file, stored, fs::copy_options::overwrite_existing);
        auto guard = state_->library_handle->lock();
        auto& db = (*guard)->connection;
        EXPECT_TRUE(db.execute("INSERT INTO books (uuid, metadata) VALUES (?1, ?2)", "hostile-" + sha.substr(0, 8),
                               R"({"title":"Hostile","authors":[],"identifiers":[],"tags":[]})"));
        const auto book = db.last_insert_rowid();
        EXPECT_TRUE(db.execute("INSERT INTO files (book_id, format, protection, path, size, sha256) "
                               "VALUES (?1, 'epub', 'none', ?2, ?3, ?4)",
                               book, to_stored_path(library_, stored), static_cast<std::int64_t>(bytes.size()), sha));
        return {book, db.last_insert_rowid()};
    }

    // Everything below the test's folder that should not be there: a file outside the library
    // and the exports, or a leftover of a write in the library.
    std::vector<std::string> strays() const {
        std::vector<std::string> found;
        for (const auto& item : fs::recursive_directory_iterator(root_.path())) {
            const auto relative = fs::relative(item.path(), root_.path()).string();
            const auto name = item.path().filename().string();
            const bool expected = relative == "library" || relative == "export" || relative.starts_with("export/") ||
                                  relative.starts_with("library/books") || relative.starts_with("library/covers") ||
                                  relative.starts_with("library/lekta.db");
            if (!expected || name.starts_with(".lekta-")) found.push_back(relative);
        }
        return found;
    }

    void run_row(const Row& row) {
        SCOPED_TRACE(row.book);
        const fs::path file = kHostile / row.book;
        ASSERT_TRUE(fs::exists(file)) << "run tests/fixtures/make-hostile-books";
        const auto imported = call("import_book", nlohmann::json{{"path", file.string()}}.dump());
        std::int64_t book = 0;
        std::int64_t file_id = 0;
        if (imported.starts_with("{")) {
            const auto answer = nlohmann::json::parse(imported);
            book = answer["book"]["id"];
            file_id = answer["book"]["files"][0]["id"];
            std::string summary = answer["created"].get<bool>() ? "created" : "known";
            if (!answer["warnings"].empty()) summary += ", warning:" + answer["warnings"][0].get<std::string>();
            EXPECT_TRUE(summary.starts_with(row.imported)) << summary;
        } else {
            EXPECT_TRUE(imported.starts_with(row.imported)) << imported;
            std::tie(book, file_id) = add_directly(file);
        }

        const auto opened = call("open_book", nlohmann::json{{"id", book}}.dump());
        EXPECT_EQ(opened.starts_with(R"({"file_id":)") ? "opened" : opened.substr(0, 300), row.opened);

        if (!row.chapter.empty()) {
            const auto chapter = call("read_book_file", nlohmann::json{{"fileId", file_id}, {"path", row.chapter}}.dump());
            EXPECT_TRUE(chapter.starts_with(row.chapter_answer)) << chapter.substr(0, 300);
        }
        if (!row.resource.empty()) {
            const auto started = std::chrono::steady_clock::now();
            const auto answer = book_resource_answer(state_->open_books, "/" + std::to_string(file_id) + "/" + row.resource);
            EXPECT_LT(std::chrono::steady_clock::now() - started, kStepBound) << "book:";
            const auto summary = std::to_string(answer.status) + " " +
                                 (answer.status == 200 ? std::to_string(answer.body.size()) : answer.body);
            EXPECT_TRUE(summary.starts_with(row.resource_answer)) << summary;
        }

        const auto destination = exports_ / (row.book + "-copy.epub");
        const auto exported = call("export_file", nlohmann::json{{"bookId", book}, {"fileId", file_id},
                                                                 {"dest", destination.string()}}
                                                      .dump());
        const auto export_summary = exported == "null"       ? exported
                                    : exported.starts_with("\"") ? "note:" + nlohmann::json::parse(exported).get<std::string>()
                                                                 : exported;
        EXPECT_TRUE(export_summary.starts_with(row.exported)) << export_summary;

        EXPECT_EQ(strays(), std::vector<std::string>{});
        EXPECT_TRUE(call("list_books", "{}").starts_with("[")) << "the next command works";
    }

    testing::TempFolder root_;
    fs::path library_ = root_ / "library";
    fs::path exports_ = root_ / "export";
    std::shared_ptr<AppState> state_;
    std::shared_ptr<Sync> sync_;
    std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(HostileBooks, EveryRowAnswersInTimeAndLeavesNothingBehind) {
    const std::string not_open = "error:this book is not open";
    const std::string unusual = "note:\"Hostile\" was copied without your edits: its package file has an unusual form";
    const std::string not_readable = "error:Lekta can only open EPUB files without DRM for reading";
    const std::vector<Row> rows{
        {"bomb-1g.epub", "created", "opened",
         "EPUB/bomb.xhtml", "error:EPUB/bomb.xhtml is too large to show",
         "EPUB/bomb.css", "404 EPUB/bomb.css is too large to show", "null"},
        {"bomb-under-cap.epub", "created", "opened",
         "EPUB/bomb.xhtml", "error:EPUB/bomb.xhtml is compressed too densely to show",
         "EPUB/bomb.png", "404 EPUB/bomb.png is compressed too densely to show", "null"},
        {"bomb-package.epub", "error:EPUB/content.opf is too large to read", "error:EPUB/content.opf is too large to read",
         "EPUB/text/ch1.xhtml", not_open, "EPUB/bomb.css", "404 this book is not open",
         "note:\"Hostile\" was copied without your edits: EPUB/content.opf is too large to read"},
        {"bomb-cover.epub", "created, warning:" + (kHostile / "bomb-cover.epub").string() +
                                ": imported without a cover (EPUB/cover.png is too large to read)",
         "opened", "EPUB/cover.png", "error:EPUB/cover.png is too large to show",
         "EPUB/cover.png", "404 EPUB/cover.png is too large to show", "null"},
        {"dense-resource.epub", "created", "opened",
         "EPUB/bomb.css", "bytes:15728640", "EPUB/bomb.png", "200 15728640", "null"},
        {"lying-sizes.epub", "created", "opened",
         "EPUB/liar.xhtml", "error:io error: Zip archive inconsistent",
         "EPUB/liar.css", "404 io error: Zip archive inconsistent", "null"},
        {"many-attributes.epub", "created", "opened", "EPUB/text/ch1.xhtml", "bytes:103", "", "", "null"},
        // More than 10,000 elements inside metadata: read up to the cap, never edited.
        {"many-refinements.epub", "created", "opened", "EPUB/text/ch1.xhtml", "bytes:103", "", "", unusual},
        {"many-tags.epub", "created", "opened", "EPUB/text/ch1.xhtml", "bytes:103", "", "", unusual},
        {"deep-nesting.epub", "created", "opened", "EPUB/text/ch1.xhtml", "bytes:103", "", "", unusual},
        // Entities are never expanded: an undeclared one is a fault of the document.
        {"entities.epub", "error:xml error: unrecognized entity `lol9`", "opened", "EPUB/text/ch1.xhtml", "bytes:103",
         "", "", "note:\"Hostile\" was copied without your edits: xml error: unrecognized entity `lol9`"},
        {"not-utf8-package.epub", "error:io error: stream did not contain valid UTF-8",
         "error:io error: stream did not contain valid UTF-8", "EPUB/text/ch1.xhtml", not_open, "", "",
         "note:\"Hostile\" was copied without your edits: io error: stream did not contain valid UTF-8"},
        // Names are only ever looked up inside the archive; the cover that points out of it is missing.
        {"traversal.epub", "created, warning:" + (kHostile / "traversal.epub").string() +
                               ": imported without a cover (cover '../../../../../../etc/passwd' is declared but "
                               "missing from the EPUB)",
         "opened", "../../escape.css", "bytes:3", "..%2F..%2Fescape.css", "200 3", "null"},
        {"many-entries.epub", "created", "opened", "EPUB/f/19999.css", "bytes:0", "EPUB/f/19999.css", "200 0", "null"},
        {"not-a-zip.epub", "created", not_readable, "", "", "", "", "null"},
        {"no-package.epub", "error:archive error: specified file not found in archive",
         "error:archive error: specified file not found in archive", "", "", "", "",
         "note:\"Hostile\" was copied without your edits: archive error: specified file not found in archive"},
        {"rights.epub", "created", not_readable, "", "", "", "", "null"},
        {"bad-encryption.epub", "error:xml error: ", "opened", "EPUB/text/ch1.xhtml", "bytes:103", "", "", "null"},
    };
    for (const auto& row : rows) run_row(row);
}

// A book with 200,000 tags (as another device, or an edit, may store them) is edited, listed,
// counted and exported in time: every step is linear in the number of tags.
TEST_F(HostileBooks, TwoHundredThousandTagsAreEditedListedAndExportedInTime) {
    const auto imported = nlohmann::json::parse(
        call("import_book", nlohmann::json{{"path", (kHostile / "many-attributes.epub").string()}}.dump()));
    const std::int64_t book = imported["book"]["id"];
    const std::int64_t file = imported["book"]["files"][0]["id"];
    nlohmann::json tags = nlohmann::json::array();
    for (int i = 0; i < 200000; ++i) tags.push_back("Tag " + std::to_string(i));
    tags.push_back("tag 7");  // the same tag as "Tag 7" in another case: kept once
    const auto edited = call("update_metadata", nlohmann::json{{"id", book}, {"patch", {{"tags", tags}}}}.dump());
    ASSERT_TRUE(edited.starts_with("{")) << edited.substr(0, 300);
    EXPECT_EQ(nlohmann::json::parse(edited)["metadata"]["tags"].size(), 200000u);
    EXPECT_TRUE(call("list_books", "{}").starts_with("["));
    EXPECT_TRUE(call("facets", "{}").starts_with("{"));
    EXPECT_TRUE(call("update_metadata", nlohmann::json{{"id", book}, {"patch", {{"add_tags", {"New", "tag 9"}}}}}.dump())
                    .starts_with("{"));
    EXPECT_EQ(call("export_file", nlohmann::json{{"bookId", book}, {"fileId", file},
                                                 {"dest", (exports_ / "tags.epub").string()}}.dump()),
              "null");
    EXPECT_EQ(strays(), std::vector<std::string>{});
}

// 32 parallel book: requests for one entry hold a few entries' worth of memory at a time, not
// 32: a bomb under the cap is refused before it is inflated, and incompressible entries just
// under the cap are read a few at a time, within the book's budget, however slowly the answers
// are taken.
TEST_F(HostileBooks, ParallelRequestsForLargeEntriesStayWithinAMemoryBound) {
    constexpr std::int64_t kFile = 41;
    state_->open_books.open(kFile, kHostile / "dense-resource.epub");
    state_->open_books.open(kFile + 1, kHostile / "bomb-under-cap.epub");
    constexpr std::uint64_t kEntry = 15ull << 20;
    // Readers at work plus the book's budget of answers not yet taken, with room to spare for
    // the allocator; 32 requests answered at once would hold 32 entries (480 MiB).
    constexpr std::uint64_t kBound = kBookReadWorkers * kEntry + kBookReadBudget + (64ull << 20);

    for (const bool slow_taker : {false, true}) {
        SCOPED_TRACE(slow_taker ? "answers taken slowly" : "answers taken at once");
        for (const auto& [path, answer] : {std::pair<std::string, std::string>{"/41/EPUB/bomb.png", "200"},
                                          {"/42/EPUB/bomb.png", "404 EPUB/bomb.png is compressed too densely"}}) {
            reset_peak_resident();
            const auto before = peak_resident_bytes();
            std::mutex mutex;
            std::vector<webview::HttpAnswer> untaken;
            std::vector<std::string> summaries;
            std::promise<void> all_done;
            std::atomic<int> left = 32;
            for (int i = 0; i < 32; ++i) {
                BookReadQueue::shared().submit([&, path] {
                    auto got = book_resource_answer(state_->open_books, path);
                    std::lock_guard lock(mutex);
                    summaries.push_back(std::to_string(got.status) + " " + (got.status == 200 ? "" : got.body));
                    if (slow_taker) untaken.push_back(std::move(got));
                    got = {};  // taken at once, or handed on
                    if (--left == 0) all_done.set_value();
                });
            }
            // The web view takes an answer every 20 ms when slow.
            auto done = all_done.get_future();
            while (done.wait_for(20ms) != std::future_status::ready) {
                std::lock_guard lock(mutex);
                if (!untaken.empty()) untaken.erase(untaken.begin());
            }
            {
                std::lock_guard lock(mutex);
                untaken.clear();
            }
            const auto grown = peak_resident_bytes() - before;
            EXPECT_LT(grown, kBound) << path;
            std::printf("%s, %s: the peak grew by %llu MiB\n", slow_taker ? "slow" : "at once", path.c_str(),
                        static_cast<unsigned long long>(grown >> 20));
            ASSERT_EQ(summaries.size(), 32u);
            for (const auto& summary : summaries) EXPECT_TRUE(summary.starts_with(answer)) << summary;
            EXPECT_EQ(BookReadBudget::shared().held(kFile), 0u) << "every answer gave its bytes back";
        }
    }
}

}  // namespace
}  // namespace lekta::app
