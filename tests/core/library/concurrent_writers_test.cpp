// Two connections writing one library, as two processes would: edits made by the other
// connection while a body runs survive it, and an import that loses a race for the same
// content never takes the winner's stored file with it.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/sha256.hpp"
#include "core/base/step_hook.hpp"
#include "core/db/library.hpp"
#include "core/library/bulk_edit.hpp"
#include "core/library/import_book.hpp"
#include "core/library/library_leftovers.hpp"
#include "core/library/metadata_edit.hpp"
#include "core/library/series_edit.hpp"
#include "library_fixture.hpp"
#include "run_tool.hpp"

namespace lekta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_whole_file;
using testing::TestLibrary;

const fs::path kBooks = LEKTA_FIXTURES_DIR;

// A second connection to the library's database, configured as the program configures its own.
Database other_connection(const fs::path& folder) {
    auto db = Database::open(folder / kDatabaseFileName);
    if (!db || !configure_library_connection(*db)) throw std::runtime_error("cannot open a second connection");
    return std::move(*db);
}

// Set once by whichever comes first: the body waiting for the write lock, or the body ending.
class Signal {
public:
    void notify() {
        std::lock_guard lock(mutex_);
        raised_ = true;
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// Waits as SQLite's busy timeout would, telling the test that the connection is waiting.
int report_busy(void* signal, int attempts) {
    static_cast<Signal*>(signal)->notify();
    std::this_thread::sleep_for(1ms);
    return attempts < 60000;
}

struct InterleavedEdit {
    std::string name;
    // The other connection's edit, made inside its open write transaction.
    std::string other_sql;
    std::function<CoreResult<void>(Library&, std::int64_t book)> body;
    std::function<void(TestLibrary&, std::int64_t book)> check;
};

// Script: the other connection takes the write lock and edits; the body starts and waits for
// the lock; the other connection commits; the body finishes. Both edits must be there.
TEST(ConcurrentWriters, ReadModifyWriteBodiesKeepTheOtherConnectionsEdit) {
    const std::string other_title = "UPDATE books SET metadata = json_set(metadata, '$.title', 'Edited elsewhere')";
    const auto title_kept = [](TestLibrary& lib, std::int64_t book) {
        EXPECT_EQ(lib.text_of("SELECT json_extract(metadata, '$.title') FROM books WHERE id = " + std::to_string(book)),
                  "Edited elsewhere");
    };
    const std::vector<InterleavedEdit> edits{
        {"update_metadata", other_title,
         [](Library& library, std::int64_t book) -> CoreResult<void> {
             MetadataPatch patch;
             patch.add_tags = {"Mine"};
             auto saved = save_metadata(library, book, patch);
             if (!saved) return std::unexpected(saved.error());
             return {};
         },
         [&](TestLibrary& lib, std::int64_t book) {
             title_kept(lib, book);
             EXPECT_EQ(lib.text_of("SELECT json_extract(metadata, '$.tags') FROM books"), R"(["Old","Mine"])");
         }},
        {"set_series", other_title,
         [](Library& library, std::int64_t book) -> CoreResult<void> {
             auto set = set_series(library, book, "Saga", 2.0);
             if (!set) return std::unexpected(set.error());
             return {};
         },
         [&](TestLibrary& lib, std::int64_t book) {
             title_kept(lib, book);
             EXPECT_EQ(lib.text_of("SELECT json_extract(metadata, '$.series') FROM books"), "Saga");
         }},
        {"edit_books", other_title,
         [](Library& library, std::int64_t book) -> CoreResult<void> {
             BulkEdit edit;
             edit.add_tags = {"Mine"};
             const std::vector<std::int64_t> ids{book};
             return edit_books(library, ids, edit);
         },
         [&](TestLibrary& lib, std::int64_t book) {
             title_kept(lib, book);
             EXPECT_EQ(lib.text_of("SELECT json_extract(metadata, '$.tags') FROM books"), R"(["Old","Mine"])");
         }},
        {"mark_series", "INSERT INTO series_marks (name, starred) VALUES ('Saga', 1)",
         [](Library& library, std::int64_t) -> CoreResult<void> {
             auto marked = mark_series(library, "Saga", std::nullopt, BookStatus::reading);
             if (!marked) return std::unexpected(marked.error());
             return {};
         },
         [](TestLibrary& lib, std::int64_t) {
             EXPECT_EQ(lib.text_of("SELECT starred || ' ' || status FROM series_marks WHERE name = 'Saga'"),
                       "1 reading");
         }},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        TestLibrary lib;
        Metadata start = testing::titled("Start");
        start.tags = {"Old"};
        const auto book = lib.add_book("u-1", start);
        Database other = other_connection(lib.folder());

        ASSERT_TRUE(other.execute_batch("BEGIN IMMEDIATE"));
        ASSERT_TRUE(other.execute_batch(edit.other_sql));
        Signal waiting;
        sqlite3_busy_handler(lib.db().handle(), report_busy, &waiting);
        auto body = std::async(std::launch::async, [&] {
            auto done = edit.body(lib.library(), book);
            waiting.notify();
            return done;
        });
        ASSERT_TRUE(waiting.wait());
        ASSERT_TRUE(other.execute_batch("COMMIT"));
        const auto done = body.get();
        sqlite3_busy_timeout(lib.db().handle(), 5000);
        ASSERT_TRUE(done) << core_error_display(done.error());
        edit.check(lib, book);
    }
}

std::function<void(std::string_view)> on_step;
void call_on_step(std::string_view step) {
    if (on_step) on_step(step);
}

struct ImportRace {
    std::string name;
    // Whether the winner's stored copy went missing before the loser went on.
    bool winner_copy_lost = false;
};

// The loser stops between writing its copy and inserting its rows; meanwhile another
// connection imports the same content. The loser fails, and the stored file stays.
TEST(ConcurrentWriters, ImportLosingARaceLeavesTheStoredFile) {
    const std::vector<ImportRace> races{{"winner's copy in place", false}, {"winner's copy gone missing", true}};
    const auto source = kBooks / "pandoc-epub3.epub";
    const std::string bytes = read_whole_file(source);
    set_step_hook(call_on_step);
    for (const auto& race : races) {
        SCOPED_TRACE(race.name);
        TestLibrary lib;
        auto winner = open_library(lib.folder());
        ASSERT_TRUE(winner);
        bool raced = false;
        on_step = [&](std::string_view step) {
            if (step != "import copy written" || raced) return;
            raced = true;
            auto guard = (*winner)->lock();
            ASSERT_TRUE(guard);
            const auto won = import_book_file(**guard, source);
            ASSERT_TRUE(won) << core_error_display(won.error());
            EXPECT_TRUE(won->created);
            if (race.winner_copy_lost) fs::remove(lib.folder() / won->book.files.at(0).path);
        };
        const auto lost = import_book_file(lib.library(), source);
        on_step = nullptr;
        ASSERT_TRUE(raced);
        ASSERT_FALSE(lost);
        EXPECT_EQ(core_error_display(lost.error()), "database error: UNIQUE constraint failed: files.sha256");

        EXPECT_EQ(lib.integer_of("SELECT count(*) FROM books"), 1);
        const auto stored = lib.folder() / lib.text_of("SELECT path FROM files");
        EXPECT_EQ(read_whole_file(stored), bytes);
        EXPECT_EQ(lib.text_of("SELECT sha256 FROM files"), sha256_hex(bytes));
        for (const auto& item : fs::recursive_directory_iterator(lib.folder() / "books"))
            EXPECT_FALSE(item.path().filename().string().ends_with(".part")) << item.path();
    }
    set_step_hook(nullptr);
}

// Another process starts, and sweeps the library's leftovers, while an import has its copy and
// cover written but not yet recorded: neither is taken for a leftover, and the book keeps both.
TEST(ConcurrentWriters, StartSweepingDuringAnImportKeepsItsCopyAndCover) {
    const auto source = kBooks / "pandoc-epub3.epub";
    set_step_hook(call_on_step);
    for (const std::string step : {"import copy written", "import copy stored"}) {
        SCOPED_TRACE(step);
        TestLibrary lib;
        auto other = open_library(lib.folder());
        ASSERT_TRUE(other);
        std::future<CoreResult<SweptLeftovers>> swept;
        on_step = [&](std::string_view reached) {
            if (reached != step || swept.valid()) return;
            // The sweep waits for the write lock when the import holds it.
            swept = std::async(std::launch::async, [&] {
                const auto started = fs::file_time_type::clock::now();
                auto guard = (*other)->lock();
                if (!guard) return CoreResult<SweptLeftovers>(std::unexpected(CoreError::invalid("lock")));
                return sweep_library_leftovers(**guard, started);
            });
            if (step == "import copy written") swept.wait();
        };
        const auto imported = import_book_file(lib.library(), source);
        on_step = nullptr;
        ASSERT_TRUE(swept.valid());
        const auto result = swept.get();
        ASSERT_TRUE(imported) << core_error_display(imported.error());
        ASSERT_TRUE(result) << core_error_display(result.error());
        EXPECT_EQ(result->temporary_files + result->unreferenced_copies + result->unreferenced_covers, 0u);
        ASSERT_TRUE(imported->book.cover_path);
        EXPECT_TRUE(fs::is_regular_file(*imported->book.cover_path));
        EXPECT_EQ(read_whole_file(lib.folder() / lib.text_of("SELECT path FROM files")), read_whole_file(source));
    }
    set_step_hook(nullptr);
}

}  // namespace
}  // namespace lekta
