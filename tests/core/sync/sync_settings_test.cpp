/*
 * Checks the stored sync settings and the copy of the library made before syncing. The settings
 * are name and value texts in sync_meta, written by the store functions or plain SQL and read back
 * together by load_sync_meta. The copy tests open the copied database with the outside sqlite3
 * tool to see what it holds.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/sync/pre_sync_copy.hpp"
#include "core/sync/sync_meta.hpp"
#include "library_fixture.hpp"
#include "run_tool.hpp"

namespace lekta {
namespace {

using testing::TestLibrary;

TEST(SyncCursor, ReadsSignedDecimalTextsAndElseZero) {
    // The whole text must be a number, so a space or a stray letter gives 0 and not the leading
    // digits. One past the largest value also gives 0 instead of being held at the limit. The
    // smallest value comes from numeric_limits because its digits without the minus don't fit the
    // type.
    const std::vector<std::pair<std::string, std::int64_t>> cases{
        {"7", 7},
        {"+7", 7},
        {"-3", -3},
        {"0042", 42},
        {"9223372036854775807", 9'223'372'036'854'775'807},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", 0},
        {"1a2", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"+-1", 0},
        {" 7", 0},
        {"7 ", 0},
        {"1.0", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_sync_cursor(text), value) << "'" << text << "'";
}

TEST(SyncMeta, SettingsReadAsStoredAndBooleansOnlyForYes) {
    TestLibrary lib;
    EXPECT_EQ(load_sync_meta(lib.db()).value(), SyncMeta{});
    EXPECT_FALSE(read_keep_all_books(lib.db()).value());

    ASSERT_TRUE(store_sync_account(lib.db(), "reader@example.org"));
    ASSERT_TRUE(store_sync_library(lib.db(), "lib-1"));
    // The second call replaces the first value, as the check for lib-2 below shows.
    ASSERT_TRUE(store_sync_library(lib.db(), "lib-2"));
    ASSERT_TRUE(store_sync_cursor(lib.db(), -12));
    lib.run("INSERT INTO sync_meta (name, value) VALUES ('off', 'yes'), ('keep', 'yes')");
    EXPECT_EQ(load_sync_meta(lib.db()).value(), (SyncMeta{"reader@example.org", "lib-2", true, -12}));
    EXPECT_EQ(lib.text_of("SELECT value FROM sync_meta WHERE name = 'cursor'"), "-12");
    EXPECT_TRUE(read_keep_all_books(lib.db()).value());

    for (const char* near_yes : {"Yes", "yes ", "YES", "no", ""}) {
        lib.run("UPDATE sync_meta SET value = ?1 WHERE name IN ('off', 'keep')", std::string(near_yes));
        EXPECT_FALSE(load_sync_meta(lib.db()).value().off) << near_yes;
        EXPECT_FALSE(read_keep_all_books(lib.db()).value()) << near_yes;
    }
    // A name that isn't stored is an empty result, not an error; the dropped table below is an
    // error.
    EXPECT_EQ(read_sync_meta(lib.db(), "nothing").value(), std::nullopt);

    lib.exec("DROP TABLE sync_meta");
    ASSERT_FALSE(load_sync_meta(lib.db()));
    EXPECT_EQ(load_sync_meta(lib.db()).error().kind, CoreError::Kind::Db);
}

TEST(PreSyncCopy, MadeOnceAndNeverOverwritten) {
    TestLibrary lib;
    lib.add_book(std::string("b1"), testing::titled("Kept in the copy"));
    ASSERT_TRUE(snapshot_before_sync(lib.library()));
    const auto copy = lib.folder() / kPreSyncCopyName;
    EXPECT_EQ(testing::run_sqlite3(copy, "SELECT uuid FROM books;"), "b1\n");

    lib.add_book(std::string("b2"), testing::titled("After the copy"));
    ASSERT_TRUE(snapshot_before_sync(lib.library()));
    // The second call succeeds without copying, so b2 is missing from the copy.
    EXPECT_EQ(testing::run_sqlite3(copy, "SELECT uuid FROM books;"), "b1\n");

    // Anything at the path counts, even what is no database.
    std::filesystem::remove(copy);
    std::filesystem::create_directory(copy);
    EXPECT_TRUE(snapshot_before_sync(lib.library()));
    EXPECT_TRUE(std::filesystem::is_directory(copy));

    // A library without a folder has nowhere to put it.
    Library no_folder{std::nullopt, Database::open(":memory:").value(), nullptr};
    EXPECT_TRUE(snapshot_before_sync(no_folder));

    // Inside a transaction SQLite refuses, and says so.
    std::filesystem::remove(copy);
    lib.exec("BEGIN");
    auto refused = snapshot_before_sync(lib.library());
    // Rolled back before the assertion, which would leave the test at once on failure with the
    // transaction still open.
    lib.exec("ROLLBACK");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreError::Kind::Db);
}

}  // namespace
}  // namespace lekta
