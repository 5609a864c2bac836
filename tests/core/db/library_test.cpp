/*
 * Checks what opening a library folder does to its SQLite database: it creates or completes the
 * schema, turns stored absolute paths into relative ones where it can, and reports failures as
 * database errors. Most tests prepare a folder, open it, then look at the database from outside
 * with the sqlite3 tool and compare the output with expected text. Fresh and older databases are
 * held to the same schema text, so both must end up alike. The last two tests call the path
 * functions directly, without a database.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/db/library.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta {
namespace {

namespace fs = std::filesystem;
using testing::run_sqlite3;

// Every column of every table, as the sqlite3 shell reports it: table|column|type|notnull|default|pk.
constexpr const char* kColumnsQuery =
    "SELECT m.name, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk FROM sqlite_master m, "
    "pragma_table_info(m.name) p WHERE m.type = 'table' ORDER BY m.name, p.cid;";

// An empty field means NULL, here a column without a default. The last number is the column's
// place in the primary key, so collection_books has 1 and 2 for its two-part key. Rows follow the
// order of columns in the table, so a column added in another place fails the comparison.
constexpr const char* kExpectedColumns =
    "books|id|INTEGER|0||1\n"
    "books|uuid|TEXT|1||0\n"
    "books|metadata|TEXT|1||0\n"
    "books|added_at|TEXT|1|datetime('now')|0\n"
    "books|starred|INTEGER|1|0|0\n"
    "books|status|TEXT|1|'none'|0\n"
    "books|rating|INTEGER|0||0\n"
    "books|cover_path|TEXT|0||0\n"
    "books|position|TEXT|0||0\n"
    "collection_books|collection_id|INTEGER|1||1\n"
    "collection_books|book_id|INTEGER|1||2\n"
    "collections|id|INTEGER|0||1\n"
    "collections|name|TEXT|1||0\n"
    "collections|name_key|TEXT|1||0\n"
    "collections|uuid|TEXT|0||0\n"
    "files|id|INTEGER|0||1\n"
    "files|book_id|INTEGER|1||0\n"
    "files|format|TEXT|1||0\n"
    "files|protection|TEXT|1||0\n"
    "files|path|TEXT|1||0\n"
    "files|size|INTEGER|1||0\n"
    "files|sha256|TEXT|1||0\n"
    "removed_books|uuid|TEXT|0||1\n"
    "removed_books|removed_at|INTEGER|1||0\n"
    "removed_books|book|TEXT|1||0\n"
    "removed_books|files|TEXT|1||0\n"
    "removed_books|collections|TEXT|1||0\n"
    "series_marks|name|TEXT|0||1\n"
    "series_marks|starred|INTEGER|1|0|0\n"
    "series_marks|status|TEXT|1|'none'|0\n"
    "sync_covers|path|TEXT|0||1\n"
    "sync_covers|stamp|TEXT|1||0\n"
    "sync_covers|sha|TEXT|1||0\n"
    "sync_items|kind|TEXT|1||1\n"
    "sync_items|key|TEXT|1||2\n"
    "sync_items|fields|TEXT|1||0\n"
    "sync_items|dirty|TEXT|1||0\n"
    "sync_meta|name|TEXT|0||1\n"
    "sync_meta|value|TEXT|1||0\n";

// Unique constraints, explicit indexes and the cascading foreign keys.
constexpr const char* kConstraintsQuery =
    "SELECT m.name, i.name, i.\"unique\", group_concat(c.name) FROM sqlite_master m, pragma_index_list(m.name) i, "
    "pragma_index_info(i.name) c WHERE m.type = 'table' AND i.origin <> 'pk' GROUP BY m.name, i.name "
    "ORDER BY m.name, i.name;"
    "SELECT m.name, f.\"from\", f.\"table\", f.\"to\", f.on_delete FROM sqlite_master m, "
    "pragma_foreign_key_list(m.name) f WHERE m.type = 'table' ORDER BY m.name, f.\"from\";"
    "PRAGMA journal_mode;";

// Output of three statements in a row: indexes with their unique flag and columns, foreign keys,
// then the journal mode. Indexes that back a primary key are filtered out. The sqlite_autoindex
// names come from UNIQUE in a table definition; collections.uuid has a named index instead, since
// SQLite cannot add a UNIQUE column to an existing table.
constexpr const char* kExpectedConstraints =
    "books|idx_books_absolute_cover|0|id\n"
    "books|sqlite_autoindex_books_1|1|uuid\n"
    "collection_books|idx_collection_books_book|0|book_id\n"
    "collections|idx_collections_uuid|1|uuid\n"
    "collections|sqlite_autoindex_collections_1|1|name_key\n"
    "files|idx_files_absolute_path|0|id\n"
    "files|idx_files_book|0|book_id\n"
    "files|sqlite_autoindex_files_1|1|sha256\n"
    "collection_books|book_id|books|id|CASCADE\n"
    "collection_books|collection_id|collections|id|CASCADE\n"
    "files|book_id|books|id|CASCADE\n"
    "wal\n";

// Uses ADD_FAILURE because the ASSERT macros need a function that returns void. The test therefore
// goes on after a failure, and callers must check for null before using the library.
SharedLibrary open_or_fail(const fs::path& folder) {
    auto library = open_library(folder);
    if (!library) ADD_FAILURE() << core_error_display(library.error());
    return library ? *library : nullptr;
}

// SQLite raises this number whenever the schema changes, so equal text before and after an open
// means that no table, column or index was touched.
std::string schema_version(const fs::path& db) { return run_sqlite3(db, "PRAGMA schema_version;"); }

TEST(OpenLibrary, FreshFolderGetsTheWholeSchemaAndOpeningAgainChangesNothing) {
    testing::TempFolder folder;
    const fs::path db = folder / kDatabaseFileName;
    {
        auto library = open_or_fail(folder.path());
        ASSERT_TRUE(library);
        auto locked = library->lock();
        ASSERT_TRUE(locked);
        EXPECT_EQ((*locked)->folder, folder.path());
        // Foreign keys are on for the library's own connection.
        auto fk = (*locked)->connection.prepare("PRAGMA foreign_keys");
        ASSERT_TRUE(fk && fk->step());
        // This setting belongs to a connection and is not stored in the file, so the sqlite3 tool
        // could not show it.
        EXPECT_EQ(fk->column_int64(0), 1);
        EXPECT_EQ(run_sqlite3(db, kColumnsQuery), kExpectedColumns);
    }
    // The library has been released by now; WAL mode is stored in the file, so another connection
    // still reports it.
    EXPECT_EQ(run_sqlite3(db, kConstraintsQuery), kExpectedConstraints);

    const std::string version = schema_version(db);
    auto again = open_or_fail(folder.path());
    ASSERT_TRUE(again);
    // Counts rows inserted, updated or deleted since this connection opened. Schema changes are
    // not row changes, which is why the schema number is compared as well.
    EXPECT_EQ((*again->lock())->connection.total_changes(), 0);
    EXPECT_EQ(schema_version(db), version);
}

TEST(OpenLibrary, ConnectionEnforcesCascadesAndUniqueContent) {
    testing::TempFolder folder;
    auto library = open_or_fail(folder.path());
    ASSERT_TRUE(library);
    auto locked = library->lock();
    ASSERT_TRUE(locked);
    // A reference into the locked library, so the lock has to stay in scope for as long as db is
    // used.
    Database& db = (*locked)->connection;
    ASSERT_TRUE(db.execute_batch(
        "INSERT INTO books (id, uuid, metadata) VALUES (1, 'u1', '{}'), (2, 'u2', '{}');"
        "INSERT INTO files (book_id, format, protection, path, size, sha256) VALUES (1, 'epub', 'none', 'a', 1, 'x');"
        "INSERT INTO collections (id, name, name_key) VALUES (5, 'C', 'c');"
        "INSERT INTO collection_books VALUES (5, 1), (5, 2);"));
    // Book, format and path all differ from the first file; the equal sha256 alone is refused, so
    // the same content cannot belong to two books.
    auto duplicate = db.execute(
        "INSERT INTO files (book_id, format, protection, path, size, sha256) VALUES (2, 'pdf', 'none', 'b', 1, 'x')");
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(core_error_display(duplicate.error()), "database error: UNIQUE constraint failed: files.sha256");

    // The delete must take book 1's file and its collection row along. That leaves 0 files and
    // just book 2 in collection 5.
    ASSERT_TRUE(db.execute("DELETE FROM books WHERE id = ?1", 1));
    auto left = db.prepare("SELECT (SELECT count(*) FROM files), (SELECT group_concat(book_id) FROM collection_books),"
                           " (SELECT added_at FROM books WHERE id = 2)");
    ASSERT_TRUE(left && left->step_row());
    EXPECT_EQ(left->column_int64(0), 0);
    EXPECT_EQ(left->column_text(1), "2");
    // SQLite's own UTC date and time text.
    EXPECT_EQ(left->column_text(2).value().size(), std::string("2026-12-16 23:59:59").size());
}

TEST(OpenLibrary, LegacyDatabaseGainsTheMissingColumnsInOrder) {
    testing::TempFolder folder;
    const fs::path db = folder / kDatabaseFileName;
    run_sqlite3(db,
                "CREATE TABLE books (id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE, metadata TEXT NOT NULL,"
                " added_at TEXT NOT NULL DEFAULT (datetime('now')));"
                "CREATE TABLE collections (id INTEGER PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL UNIQUE);"
                "INSERT INTO books (uuid, metadata, added_at) VALUES ('u1', '{}', '2020-01-02 03:04:05');"
                "INSERT INTO collections (name, name_key) VALUES ('Sea', 'sea');");
    {
        auto library = open_or_fail(folder.path());
        ASSERT_TRUE(library);
    }
    // Five columns are missing from books and one from collections. SQLite appends an added column
    // at the end, so they have to be added in the order of the fresh schema for this text to
    // match.
    EXPECT_EQ(run_sqlite3(db, kColumnsQuery), kExpectedColumns);
    EXPECT_EQ(run_sqlite3(db, kConstraintsQuery), kExpectedConstraints);
    // The old rows survive: starred and status take their defaults, 0 and 'none', as NOT NULL
    // columns need, and the other new columns are NULL.
    EXPECT_EQ(run_sqlite3(db, "SELECT uuid, starred, status, rating IS NULL, cover_path IS NULL, position IS NULL"
                              " FROM books; SELECT name, uuid IS NULL FROM collections;"),
              "u1|0|none|1|1|1\nSea|1\n");

    const std::string version = schema_version(db);
    ASSERT_TRUE(open_or_fail(folder.path()));
    EXPECT_EQ(schema_version(db), version);
}

// The columns up to status exist already and hold values other than the defaults. SQLite refuses
// to add a column twice, so each has to be looked for by itself, and the values 1 and 'reading'
// must come through unchanged.
TEST(OpenLibrary, PartlyMigratedDatabaseGetsOnlyWhatIsMissing) {
    testing::TempFolder folder;
    const fs::path db = folder / kDatabaseFileName;
    run_sqlite3(db,
                "CREATE TABLE books (id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE, metadata TEXT NOT NULL,"
                " added_at TEXT NOT NULL DEFAULT (datetime('now')), starred INTEGER NOT NULL DEFAULT 0,"
                " status TEXT NOT NULL DEFAULT 'none');"
                "INSERT INTO books (uuid, metadata, starred, status) VALUES ('u1', '{}', 1, 'reading');");
    ASSERT_TRUE(open_or_fail(folder.path()));
    EXPECT_EQ(run_sqlite3(db, kColumnsQuery), kExpectedColumns);
    EXPECT_EQ(run_sqlite3(db, "SELECT starred, status FROM books;"), "1|reading\n");
}

TEST(OpenLibrary, FailureIsADatabaseError) {
    testing::TempFolder folder;
    testing::write_whole_file(folder / "not-a-folder", "x");
    auto library = open_library(folder / "not-a-folder");
    ASSERT_FALSE(library);
    EXPECT_EQ(core_error_display(library.error()), "database error: unable to open database file");

    // A file that is not a database fails at the first statement.
    testing::write_whole_file(folder / kDatabaseFileName, std::string(4096, 'x'));
    auto garbage = open_library(folder.path());
    ASSERT_FALSE(garbage);
    EXPECT_EQ(core_error_display(garbage.error()), "database error: file is not a database");
}

// A library whose folder moved from old/lib to new/lib while its rows still hold absolute paths.
TEST(OpenLibrary, MovedFolderGetsItsStoredPathsBack) {
    testing::TempFolder root;
    const fs::path lib = root / "new" / "lib";
    const fs::path old = root / "old" / "lib";
    const fs::path outside = root / "elsewhere" / "kept.epub";
    fs::create_directories(lib / "books" / "ab");
    fs::create_directories(lib / "covers");
    fs::create_directories(outside.parent_path());
    testing::write_whole_file(lib / "books" / "ab" / "ab12.epub", "epub");
    testing::write_whole_file(lib / "covers" / "u-0123456789ab.jpg", "jpg");
    testing::write_whole_file(outside, "epub");
    ASSERT_TRUE(open_or_fail(lib));  // creates the schema

    const fs::path db = lib / kDatabaseFileName;
    // The id is also part of the sha256 value, giving sha1, sha2 and so on, because equal values
    // would break the unique constraint.
    const auto file_row = [](int id, const std::string& path) {
        return "INSERT INTO files (id, book_id, format, protection, path, size, sha256) VALUES (" +
               std::to_string(id) + ", 1, 'epub', 'none', '" + path + "', 4, 'sha" + std::to_string(id) + "');";
    };
    run_sqlite3(db, "INSERT INTO books (id, uuid, metadata, cover_path) VALUES (1, 'u', '{}', '" + old.string() +
                        "/covers/u-0123456789ab.jpg');"
                        "INSERT INTO books (id, uuid, metadata, cover_path) VALUES (2, 'v', '{}', '" + old.string() +
                        "/covers/gone.jpg');" +
                        file_row(1, old.string() + "/books/ab/ab12.epub") +     // found in the new folder
                        file_row(2, old.string() + "/books/cd/cd34.epub") +     // found nowhere
                        file_row(3, lib.string() + "/books/ef/ef56.epub") +     // inside, though missing
                        file_row(4, outside.string()) +                         // outside and still there
                        file_row(5, "books/ab/relative.epub") +                 // relative stays
                        file_row(6, "/x/y/z.epub") +                            // not below books/covers
                        file_row(7, lib.string() + "//books/./ab/ab12.epub"));  // inside, untidy
    {
        auto library = open_or_fail(lib);
        ASSERT_TRUE(library);
    }
    // Row 1 is rewritten because books/ab/ab12.epub exists below the new folder. Row 2 has no such
    // file there and keeps its old path, so nothing is lost. Row 3 already starts with the new
    // folder, so it becomes relative without its file having to exist. Row 7 also loses the double
    // slash and the dot.
    EXPECT_EQ(run_sqlite3(db, "SELECT id, path FROM files ORDER BY id; SELECT id, cover_path FROM books ORDER BY id;"),
              "1|books/ab/ab12.epub\n"
              "2|" + old.string() + "/books/cd/cd34.epub\n"
              "3|books/ef/ef56.epub\n"
              "4|" + outside.string() + "\n"
              "5|books/ab/relative.epub\n"
              "6|/x/y/z.epub\n"
              "7|books/ab/ab12.epub\n"
              "1|covers/u-0123456789ab.jpg\n"
              "2|" + old.string() + "/covers/gone.jpg\n");

    // Nothing is left to rewrite: the second start writes nothing.
    auto again = open_or_fail(lib);
    ASSERT_TRUE(again);
    // Rows 2, 4 and 6 and the cover of book 2 are still absolute, so this also shows that paths
    // which cannot be converted are not written back on each start.
    EXPECT_EQ((*again->lock())->connection.total_changes(), 0);
}

TEST(StoredPath, IsRelativeInsideTheFolderComponentWise) {
    // Whole components are compared, so /library/x is not inside /lib although the text begins
    // alike. Empty and "." components vanish, but ".." is kept: /lib/a/../b gives a/../b. The
    // folder itself gives an empty string, and a path outside comes back unchanged. A byte that is
    // not valid UTF-8 becomes the three-byte replacement character in the stored text.
    struct Case {
        const char* folder;
        const char* path;
        const char* stored;
    } cases[] = {
        {"/lib", "/lib//books/./ab/x.epub", "books/ab/x.epub"},
        {"/lib", "/lib/a/../b", "a/../b"},
        {"/lib", "/lib", ""},
        {"/lib/", "/lib/", ""},
        {"/lib", "/library/x", "/library/x"},
        {"/lib", "/other/books/x.epub", "/other/books/x.epub"},
        {"/lib", "/lib/books/\xFF.epub", "books/\xEF\xBF\xBD.epub"},
        {"/li\xFF", "/li\xFF/a", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_stored_path(c.folder, c.path), c.stored) << c.path;
}

TEST(StoredPath, RelocationLooksOnlyBelowBooksAndCovers) {
    testing::TempFolder root;
    const fs::path lib = root / "lib";
    fs::create_directories(lib / "books" / "ab");
    fs::create_directories(lib / "x" / "y");
    fs::create_directories(lib / "covers" / "sub");
    testing::write_whole_file(lib / "books" / "ab" / "f.epub", "");
    testing::write_whole_file(lib / "x" / "y" / "z.epub", "");
    const std::string lib_text = lib.string();
    // The keep value is how many trailing components are tried below lib: with 3,
    // /gone/books/ab/f.epub gives books/ab/f.epub, which exists. The file x/y/z.epub exists too,
    // so its nullopt comes from the first component alone. An empty or relative path gives
    // nullopt. A path already inside lib is made relative whether or not the file exists, and lib
    // itself gives an empty string, which is a result and differs from nullopt.
    struct Case {
        std::string stored;
        std::size_t keep;
        std::optional<std::string> result;
    } cases[] = {
        {"/gone/books/ab/f.epub", 3, "books/ab/f.epub"},
        {"/gone/books/ab/f.epub", 2, std::nullopt},  // ab/f.epub: not below books or covers
        {"/gone/x/y/z.epub", 3, std::nullopt},
        {"/gone/covers/ab/f.epub", 3, std::nullopt},  // covers/ab/f.epub does not exist
        {"/books/f.epub", 3, std::nullopt},           // too few components: the root comes first
        {"/gone/books/ab", 2, std::nullopt},          // a folder is not a regular file
        {"", 3, std::nullopt},
        {"books/ab/f.epub", 3, std::nullopt},
        {lib_text + "/books/zz/missing.epub", 3, "books/zz/missing.epub"},
        {lib_text, 3, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(relocated_path(lib, c.stored, c.keep), c.result) << c.stored;
}

}  // namespace
}  // namespace lekta
