/*
 * Checks how a calibre metadata.db becomes a list of CalibreBook values, and which odd contents
 * are tolerated and which end the read with an error. Tests that need unusual data copy a fixture
 * into a temporary folder, change the copy with the sqlite3 tool and read that; the others read a
 * fixture directly. Both ways go through one helper that opens the file read-only, so the fixtures
 * stay as they are.
 */
#include "core/calibre/calibre_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta {
namespace {

namespace fs = std::filesystem;
using testing::run_sqlite3;
using testing::TempFolder;

// Calibre libraries made by calibredb (tests/fixtures/make-calibre-libraries).
const fs::path kCalibre = fs::path(LEKTA_FIXTURES_DIR) / "calibre";

// calibre's trigger on `books` calls a function that exists only inside calibre.
constexpr const char* kDropUpdateTrigger = "DROP TRIGGER books_update_trg;";

// calibre's `ratings` refuses values outside 0..10; tests put other values in a plain copy.
constexpr const char* kPlainRatings =
    "CREATE TABLE old_ratings AS SELECT * FROM ratings; DROP TABLE ratings; "
    "CREATE TABLE ratings (id INTEGER PRIMARY KEY, rating); INSERT INTO ratings SELECT * FROM old_ratings;";

// A copy of a fixture library's metadata.db, changed by the SQL.
fs::path changed_copy(const TempFolder& temp, const std::string& sql, const std::string& library = "main") {
    // The name is fixed and copy_file refuses to overwrite an existing file, so a temp folder has
    // room for one copy. A test that needs two copies needs two folders.
    const auto database = temp / "metadata.db";
    fs::copy_file(kCalibre / library / "metadata.db", database);
    if (!sql.empty()) run_sqlite3(database, sql);
    return database;
}

// Errors from opening and from importing come back through the same result. With create off, a
// wrong path is reported and not turned into a new, empty database.
CoreResult<std::vector<CalibreBook>> read(const fs::path& database) {
    Database::OpenOptions options;
    options.create = false;
    options.read_only = true;
    auto calibre = Database::open(database, options);
    if (!calibre) return std::unexpected(calibre.error());
    return import_calibre_library(*calibre);
}

TEST(CalibreReader, ReadsWhatCalibredbWrote) {
    auto books = read(kCalibre / "main" / "metadata.db");
    ASSERT_TRUE(books) << books.error().message;
    ASSERT_EQ(books->size(), 5u);
    std::vector<std::int64_t> ids;
    for (const auto& book : *books) ids.push_back(book.id);
    // Order matters as well as content: the checks below take book 1 as the first element and book
    // 2 as the second.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));

    const CalibreBook& letters = (*books)[0];
    EXPECT_EQ(letters.title, "The Salt Marsh Letters");
    EXPECT_EQ(letters.path, "Cecil Ward/The Salt Marsh Letters (1)");
    // Ada Brennan's author row is older than Cecil Ward's: the link rows decide.
    EXPECT_EQ(letters.authors, (std::vector<std::string>{"Cecil Ward", "Ada Brennan", "Bo Lind"}));
    // Lists are compared as whole vectors, so the order of tags and identifiers is part of what is
    // checked.
    EXPECT_EQ(letters.tags, (std::vector<std::string>{"Apple", "mango", "zebra"}));
    EXPECT_EQ(letters.languages, (std::vector<std::string>{"fra"}));
    EXPECT_EQ(letters.identifiers, (std::vector<std::string>{"goodreads:123", "isbn:9780306406157"}));
    EXPECT_EQ(letters.series, "Tidewater");
    EXPECT_EQ(letters.series_index, 2.0);
    EXPECT_EQ(letters.published, "2015-03-12");
    EXPECT_EQ(letters.publisher, "Heron & Finch");
    EXPECT_EQ(letters.description, "Letters from a tidal coast.\n\nSecond paragraph.");
    EXPECT_EQ(letters.rating, 6);  // three stars, in calibre's half stars

    // Book 2 covers unset fields, which must be nullopt and not an empty string or zero; book 3
    // covers an empty list.
    const CalibreBook& plain = (*books)[1];
    EXPECT_EQ(plain.title, "Plain Text");
    EXPECT_EQ(plain.published, std::nullopt);  // calibre's unset date, year 101
    EXPECT_EQ(plain.series, std::nullopt);
    EXPECT_EQ(plain.rating, std::nullopt);
    EXPECT_EQ(plain.description, std::nullopt);
    EXPECT_EQ((*books)[2].authors, (std::vector<std::string>{"Eve Stone"}));
    EXPECT_TRUE((*books)[2].tags.empty());
}

TEST(CalibreReader, AnEmptyLibraryGivesNoBooks) {
    auto books = read(kCalibre / "empty" / "metadata.db");
    ASSERT_TRUE(books) << books.error().message;
    EXPECT_TRUE(books->empty());
}

TEST(CalibreReader, OptionalTablesMayBeMissing) {
    TempFolder temp;
    auto books = read(changed_copy(temp,
                                   "DROP TABLE comments; DROP TABLE identifiers; DROP TABLE books_ratings_link;"
                                   "DROP TABLE books_languages_link;"));
    ASSERT_TRUE(books) << books.error().message;
    for (const auto& book : *books) {
        EXPECT_TRUE(book.identifiers.empty());
        EXPECT_TRUE(book.languages.empty());
        EXPECT_EQ(book.description, std::nullopt);
        EXPECT_EQ(book.rating, std::nullopt);
    }
    EXPECT_EQ((*books)[0].tags, (std::vector<std::string>{"Apple", "mango", "zebra"}));

    TempFolder other;
    // The link rows are still there but the table they point to is gone, so a rating needs both
    // tables. The identifiers show that the rest is still read.
    auto without_ratings = read(changed_copy(other, "DROP TABLE ratings;"));
    ASSERT_TRUE(without_ratings) << without_ratings.error().message;
    EXPECT_EQ((*without_ratings)[0].rating, std::nullopt);
    EXPECT_EQ((*without_ratings)[0].identifiers.size(), 2u);
}

TEST(CalibreReader, ValuesAsCalibreMayHoldThem) {
    // Each change is to calibre book 1.
    const std::string where = " WHERE id = 1;";
    // A case states all four fields, so it also shows that those it leaves alone keep their
    // fixture values.
    struct Case {
        const char* name;
        std::string sql;
        std::optional<std::string> published;
        std::optional<double> series_index;
        std::optional<std::string> description;
        std::optional<std::int64_t> rating;
    };
    // A stored time is cut off, leaving the day; the year 0999 counts as no date; the integer 3 is
    // accepted as position 3.0; a comment with no text between its tags is no description. The
    // NULL rating uses the plain table, while 8 is within calibre's own range and can be set
    // directly.
    const std::vector<Case> cases = {
        {"a time after the date", "UPDATE books SET pubdate = '2015-03-12T18:30:00+02:00'" + where, "2015-03-12",
         2.0, "Letters from a tidal coast.\n\nSecond paragraph.", 6},
        {"a year below 1000", "UPDATE books SET pubdate = '0999-05-01 00:00:00+00:00'" + where, std::nullopt, 2.0,
         "Letters from a tidal coast.\n\nSecond paragraph.", 6},
        {"no publication date and an integer position",
         "UPDATE books SET pubdate = NULL, series_index = 3" + where, std::nullopt, 3.0,
         "Letters from a tidal coast.\n\nSecond paragraph.", 6},
        {"comments that are only markup", "UPDATE comments SET text = '<p><br/></p>' WHERE book = 1;", "2015-03-12",
         2.0, std::nullopt, 6},
        {"a rating row whose value is NULL",
         std::string(kPlainRatings) + "UPDATE ratings SET rating = NULL;",
         "2015-03-12", 2.0, "Letters from a tidal coast.\n\nSecond paragraph.", std::nullopt},
        {"a rating of 8", "UPDATE ratings SET rating = 8 WHERE id = 1;", "2015-03-12", 2.0,
         "Letters from a tidal coast.\n\nSecond paragraph.", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        // The trigger has to go before the case's SQL runs: the sqlite3 tool lacks the function it
        // calls, so an update of books would fail.
        auto books = read(changed_copy(temp, std::string(kDropUpdateTrigger) + c.sql));
        ASSERT_TRUE(books) << books.error().message;
        const CalibreBook& first = books->front();
        EXPECT_EQ(first.published, c.published);
        EXPECT_EQ(first.series_index, c.series_index);
        EXPECT_EQ(first.description, c.description);
        EXPECT_EQ(first.rating, c.rating);
    }
}

// A single bad value, even in book 3 or 4, gives an error and no partial list of the books that
// could be read.
TEST(CalibreReader, FaultsEndTheWholeRead) {
    struct Case {
        const char* name;
        std::string sql;
        std::string message;
    };
    // The CASTs keep the raw bytes but mark them as text, so the type check passes and the UTF-8
    // check fails: 0xFF cannot occur in UTF-8, and 0xC3 needs a continuation byte, which 0x28 is
    // not. The word 'two' cannot become a number, so it stays TEXT. Indexes in the messages count
    // from 0 within one query, which is why a title is at 1 and a tag name at 0.
    const std::vector<Case> cases = {
        {"a required table dropped", "DROP TABLE tags;", "no such table: tags"},
        {"an author table dropped", "DROP TABLE books_authors_link;", "no such table: books_authors_link"},
        {"a position that is text", std::string(kDropUpdateTrigger) + "UPDATE books SET series_index = 'two' WHERE id = 3;",
         "invalid column type TEXT at index 3 (series_index), expected REAL"},
        {"a title that is not UTF-8",
         std::string(kDropUpdateTrigger) + "UPDATE books SET title = CAST(X'4E6967FF' AS TEXT) WHERE id = 4;",
         "invalid UTF-8 text at index 1 (title)"},
        {"a tag that is not UTF-8", "UPDATE tags SET name = CAST(X'C328' AS TEXT) WHERE name = 'mango';",
         "invalid UTF-8 text at index 0 (name)"},
        {"a rating that is text", std::string(kPlainRatings) + "UPDATE ratings SET rating = 'high' WHERE id = 1;",
         "invalid column type TEXT at index 0 (rating), expected INTEGER"},
        {"a publication date that is a number", std::string(kDropUpdateTrigger) + "UPDATE books SET pubdate = 2015;",
         "invalid column type INTEGER at index 4 (pubdate), expected TEXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        auto books = read(changed_copy(temp, c.sql));
        ASSERT_FALSE(books);
        EXPECT_EQ(books.error(), CoreError::db(c.message));
    }
}

TEST(CalibreReader, AFileThatIsNotADatabaseFails) {
    TempFolder temp;
    // SQLite takes a zero-length file for an empty database, so the file needs content that is not
    // a database header.
    testing::write_whole_file(temp / "metadata.db", std::string(4096, '\x5a'));
    auto books = read(temp / "metadata.db");
    ASSERT_FALSE(books);
    EXPECT_EQ(books.error(), CoreError::db("file is not a database"));
}

}  // namespace
}  // namespace lekta
