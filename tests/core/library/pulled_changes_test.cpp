/*
 * Feeds answers of a sync exchange to apply_pulled_changes and checks the book tables and the
 * journal in sync_items afterwards. The record helper builds incoming records from JSON text, and
 * apply_answer applies them with a fixed cursor and turns a failure into an exception. Applying an
 * empty answer makes the journal record the library as it stands, so many tests do that before
 * they change rows or simulate another device. Unchanged state is proved by comparing text dumps
 * of the database, and the last test rebuilds a whole library from another one's journal.
 */
#include "core/library/pulled_changes.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/library/book_loading.hpp"
#include "core/library/book_removal.hpp"
#include "fixture_books.hpp"
#include "library_fixture.hpp"
#include "run_tool.hpp"
#include "sync_printers.hpp"

namespace lekta {
namespace {

using nlohmann::json;
using testing::import_fixture;
using testing::TestLibrary;

// Base time for applying answers. Fields stamped 1 or 9 are far older than it, while T + n is
// newer, which decides whose value wins.
constexpr std::int64_t T = 1'800'000'000'000;

// The fields text maps a field name to a pair of value and stamp, as in {"title":["C",1]}.
SyncRecord record(std::string kind, std::string key, std::string_view fields) {
    return {std::move(kind), std::move(key), parse_sync_fields(fields).value()};
}

// Returns whether the library changed. The pulled records come first here, while
// apply_pulled_changes takes the pushed ones first.
bool apply_answer(TestLibrary& lib, const std::vector<SyncRecord>& pulled, const std::vector<SyncRecord>& pushed = {},
           std::int64_t stamp = T) {
    auto applied = apply_pulled_changes(lib.library(), pushed, pulled, 7, stamp);
    if (!applied) throw std::runtime_error(applied.error().message);
    return *applied;
}

Book book_by_uuid(TestLibrary& lib, const std::string& uuid) {
    const auto id = lib.integer_of("SELECT id FROM books WHERE uuid = '" + uuid + "'");
    // The first value unwraps the result of the load, the second the optional book inside it.
    return load_book(lib.library(), id).value().value();
}

// Writes out the whole database as SQL, so two equal dumps mean no table differs. The tool opens
// the file by itself and therefore sees only committed data.
std::string dump(TestLibrary& lib) { return testing::run_sqlite3(lib.folder() / kDatabaseFileName, ".dump\n"); }

// A value of the wrong type costs only its own field: the book is still created and the field
// falls back to its default. A title that is not text is the exception, since no book is made from
// that record.
TEST(ApplyPulledChanges, WireValuesAreReadWithTheirTypesChecked) {
    TestLibrary lib;
    const bool changed = apply_answer(lib, {
        record("book", "float-rating", R"({"title":["A",1],"rating":[4.5,1],"status":[3,1],"starred":["yes",1]})"),
        record("book", "text-rating",
               R"({"title":["B",1],"rating":["4",1],"into":[5,1],"series":[["Dune",2.0],1],)"
               R"("added_at":["2020-05-06 07:08:09",1],"authors":["Ann",1],"position":[[1],1]})"),
        record("book", "good", R"({"title":["C",1],"rating":[4,1],"status":["reading",1],"starred":[true,1],)"
                               R"("position":[{"progress":0.5,"offset":3,"chapter":"c"},1],"tags":[["x"],1]})"),
        record("book", "no-title", R"({"title":[7,1],"rating":[1,1]})"),
        record("tag", "t", R"({"title":["T",1]})"),
    });
    EXPECT_TRUE(changed);
    // Of the five records, "no-title" has the number 7 as its title and "t" is of the kind tag,
    // which leaves three books.
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM books"), 3);
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM sync_items WHERE kind = 'tag'"), 0);
    // This is the cursor that apply_answer passes on each call.
    EXPECT_EQ(lib.text_of("SELECT value FROM sync_meta WHERE name = 'cursor'"), "7");

    const Book a = book_by_uuid(lib, "float-rating");
    // 4.5 is not a whole number, 3 is not a status text and "yes" is not a boolean, so all three
    // fields stay at their defaults.
    EXPECT_FALSE(a.rating);
    EXPECT_EQ(a.status, BookStatus::none);
    EXPECT_FALSE(a.starred);
    // The record sent no time of adding, so the library fills one in using its own format.
    EXPECT_TRUE(std::regex_match(a.added_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << a.added_at;
    EXPECT_EQ(a.metadata.language, std::nullopt);

    const Book b = book_by_uuid(lib, "text-rating");
    // A digit in a string does not count as a rating, just as a bare string is no author list and
    // an array is no position.
    EXPECT_FALSE(b.rating);
    EXPECT_EQ(b.metadata.series, "Dune");
    EXPECT_EQ(b.metadata.series_index, 2.0);
    EXPECT_TRUE(b.metadata.authors.empty());
    EXPECT_EQ(b.added_at, "2020-05-06 07:08:09");
    EXPECT_FALSE(b.position);
    // The journal writes the whole number 2.0 as 2, while the book above still reads it as 2.0.
    EXPECT_EQ(lib.text_of("SELECT json_extract(fields, '$.series') FROM sync_items WHERE key = 'text-rating'"),
              R"([["Dune",2],1])");

    const Book c = book_by_uuid(lib, "good");
    EXPECT_EQ(c.rating, 4);
    EXPECT_EQ(c.status, BookStatus::reading);
    EXPECT_TRUE(c.starred);
    // The position was sent with its keys in another order and is stored in this fixed one.
    EXPECT_EQ(lib.text_of("SELECT position FROM books WHERE uuid = 'good'"), R"({"chapter":"c","offset":3,"progress":0.5})");
    EXPECT_EQ(c.metadata.tags, std::vector<std::string>{"x"});

    // Once the journal has seen the library as the answer left it, the same answer changes nothing.
    apply_answer(lib, {});
    const std::string before = dump(lib);
    // The title and its stamp match what is already held, so the call must report no change and
    // write nothing.
    EXPECT_FALSE(apply_answer(lib, {record("book", "good", R"({"title":["C",1]})")}));
    EXPECT_EQ(dump(lib), before);
}

TEST(ApplyPulledChanges, AcknowledgementsAndAnEmptyAnswer) {
    TestLibrary lib;
    lib.add_book("b1", testing::titled("One"));
    apply_answer(lib, {});
    // A field changed again while its push was on the way stays dirty.
    lib.run("UPDATE books SET starred = 1 WHERE uuid = 'b1'");
    // Lets the journal record the starred flag as 1, stamped T + 5.
    apply_answer(lib, {}, {}, T + 5);
    // Keeps the fields as they would have been sent. The flag is then flipped back, so the
    // acknowledgement below confirms a value that is no longer current.
    const SyncFields pushed_then = parse_sync_fields(lib.text_of("SELECT fields FROM sync_items")).value();
    lib.run("UPDATE books SET starred = 0 WHERE uuid = 'b1'");
    const std::string books_before = testing::run_sqlite3(lib.folder() / kDatabaseFileName, ".dump books\n");
    // The tag record acknowledges an item this library never had and must be passed over without
    // an error.
    EXPECT_FALSE(apply_answer(lib, {}, {{"book", "b1", pushed_then}, record("tag", "x", R"({"a":[1,1]})")}, T + 9));
    // The other fields were acknowledged with their current values and are clean; only the flag
    // still has to be sent.
    EXPECT_EQ(lib.text_of("SELECT dirty FROM sync_items WHERE key = 'b1'"), R"(["starred"])");
    // Only the books table is compared, because the acknowledgement does change the journal.
    EXPECT_EQ(testing::run_sqlite3(lib.folder() / kDatabaseFileName, ".dump books\n"), books_before);
}

// The incoming record says no more than that the book is not deleted. The files, cover, metadata
// and shelf checked below must therefore come from what the library kept at removal.
TEST(ApplyPulledChanges, RemovedBookComesBackWithWhatWasKept) {
    TestLibrary lib;
    const Book book = import_fixture(lib, "pandoc-epub3.epub");
    const std::int64_t shelf = lib.add_collection("Shelf", "shelf");
    const std::int64_t gone = lib.add_collection("Gone", "gone");
    lib.add_to_collection(shelf, book.id);
    lib.add_to_collection(gone, book.id);
    apply_answer(lib, {});
    const std::string cover = lib.text_of("SELECT cover_path FROM books WHERE id = " + std::to_string(book.id));
    ASSERT_TRUE(remove_books(lib.library(), std::vector<std::int64_t>{book.id}));
    // Deleting this collection while the book is in the trash leaves a kept membership that can no
    // longer be restored.
    lib.run("DELETE FROM collections WHERE id = ?1", gone);

    // Another device says the book is back.
    EXPECT_TRUE(apply_answer(lib, {record("book", book.uuid, R"({"deleted":[false,)" + std::to_string(T + 10) + "]}")},
                      {}, T + 5));
    const Book back = book_by_uuid(lib, book.uuid);
    ASSERT_EQ(back.files.size(), 1u);
    EXPECT_EQ(back.files[0].sha256, book.files[0].sha256);
    EXPECT_EQ(lib.text_of("SELECT cover_path FROM books WHERE uuid = '" + book.uuid + "'"), cover);
    EXPECT_EQ(back.metadata, book.metadata);
    // Only the surviving collection gets the book back; a row for the deleted one would break a
    // foreign key.
    EXPECT_EQ(lib.text_of("SELECT group_concat(collection_id) FROM collection_books"), std::to_string(shelf));
    // The removed record is used up once the book is back.
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM removed_books"), 0);
    EXPECT_EQ(lib.foreign_key_violations(), 0);
}

// A library holding one fixture book under the given uuid, recorded once.
void library_with_book(TestLibrary& lib, const std::string& uuid) {
    // Both libraries import the same fixture, so their books hold the same file under different
    // uuids.
    const Book book = import_fixture(lib, "calibre.epub");
    // The uuid is replaced before the first answer is applied, so the journal knows the book only
    // under the given one.
    lib.run("UPDATE books SET uuid = ?1 WHERE id = ?2", uuid, book.id);
    lib.run("UPDATE books SET starred = 1 WHERE id = ?1", book.id);
    const std::int64_t shelf = lib.add_collection("Shelf " + uuid, "shelf " + uuid);
    lib.add_to_collection(shelf, book.id);
    apply_answer(lib, {});
}

// Two devices that imported the same file separately must end up with the same single book,
// whichever record reaches which device.
TEST(ApplyPulledChanges, BooksHoldingTheSameFileJoinUnderTheSmallerUuid) {
    // Each library holds the book under its own uuid and hears of the other's record.
    TestLibrary first;
    TestLibrary second;
    library_with_book(first, "uuid-b");
    library_with_book(second, "uuid-a");
    auto record_of = [](TestLibrary& lib, const std::string& uuid) {
        return SyncRecord{"book", uuid,
                          parse_sync_fields(lib.text_of("SELECT fields FROM sync_items WHERE key = '" + uuid + "'"))
                              .value()};
    };
    // Both records are taken before either answer is applied, so each library hears of the other's
    // state from before the join.
    const SyncRecord from_first = record_of(first, "uuid-b");
    const SyncRecord from_second = record_of(second, "uuid-a");
    EXPECT_TRUE(apply_answer(first, {from_second}, {}, T + 1));
    EXPECT_TRUE(apply_answer(second, {from_first}, {}, T + 1));

    for (TestLibrary* lib : {&first, &second}) {
        EXPECT_EQ(lib->text_of("SELECT group_concat(uuid) FROM books"), "uuid-a");
        EXPECT_EQ(lib->integer_of("SELECT count(*) FROM files"), 1);
        // The larger uuid stays in the journal as an item whose into field names the smaller one.
        EXPECT_EQ(lib->text_of("SELECT json_extract(fields, '$.into[0]') FROM sync_items WHERE key = 'uuid-b'"),
                  "uuid-a");
        EXPECT_EQ(lib->foreign_key_violations(), 0);
    }
    const Book one = book_by_uuid(first, "uuid-a");
    const Book other = book_by_uuid(second, "uuid-a");
    // Beyond the shared uuid, the merged values have to be equal on both sides; otherwise the
    // libraries would drift apart.
    EXPECT_EQ(one.metadata, other.metadata);
    EXPECT_EQ(one.added_at, other.added_at);
    EXPECT_EQ(std::tie(one.starred, one.status, one.rating, one.position),
              std::tie(other.starred, other.status, other.rating, other.position));
    EXPECT_EQ(one.files.at(0).sha256, other.files.at(0).sha256);
}

// r1 points to r2, r2 to r3 and r3 back to r1, so following into until it ends would never stop.
// The test asks only for an end without an error and intact foreign keys, not for a particular
// survivor.
TEST(ApplyPulledChanges, RingsOfMergedBooksEndWithoutError) {
    for (bool local_rows : {false, true}) {
        TestLibrary lib;
        if (local_rows) {
            // Three different fixtures are used so that the books share no file and only the into
            // fields link them.
            const char* fixtures[] = {"pandoc-epub3.epub", "calibre.epub", "book.pdf"};
            for (int i = 0; i < 3; ++i) {
                const Book book = import_fixture(lib, fixtures[i]);
                lib.run("UPDATE books SET uuid = ?1 WHERE id = ?2", "r" + std::to_string(i + 1), book.id);
            }
        }
        EXPECT_NO_THROW(apply_answer(lib, {
            record("book", "r1", R"({"title":["R1",9],"into":["r2",)" + std::to_string(T + 1) + "]}"),
            record("book", "r2", R"({"title":["R2",9],"into":["r3",)" + std::to_string(T + 1) + "]}"),
            record("book", "r3", R"({"title":["R3",9],"into":["r1",)" + std::to_string(T + 1) + "]}"),
        })) << local_rows;
        EXPECT_EQ(lib.foreign_key_violations(), 0);
    }
}

TEST(ApplyPulledChanges, AFailureLeavesEverythingAsItWas) {
    struct Case {
        const char* name;
        const char* plant;
    };
    // The first case plants stored metadata that is valid JSON but an array. The second plants a
    // trigger that aborts the write of the cursor.
    const Case cases[] = {
        {"an existing book's metadata is not an object", "UPDATE books SET metadata = '[\"t\"]' WHERE uuid = 'b1'"},
        {"the cursor cannot be kept",
         "CREATE TRIGGER refuse_cursor BEFORE INSERT ON sync_meta BEGIN SELECT RAISE(ABORT, 'no cursor'); END"},
    };
    for (const auto& c : cases) {
        TestLibrary lib;
        lib.add_book("b1", testing::titled("One"));
        lib.add_book("b2", testing::titled("Two"));
        apply_answer(lib, {});
        // Leaves a local change the journal has not seen, so the failing call also has journal
        // work to undo.
        lib.run("UPDATE books SET status = 'reading' WHERE uuid = 'b2'");
        // Planted after the setup, which has to succeed, and before the dump, so the plant itself
        // is part of the expected state.
        lib.exec(c.plant);
        const std::string before = dump(lib);
        const auto pushed = std::vector<SyncRecord>{record("book", "b2", R"({"title":["Two",1]})")};
        // Called directly because apply_answer would turn the expected failure into an exception.
        auto applied = apply_pulled_changes(
            lib.library(), pushed,
            {record("book", "b1", R"({"title":["Renamed",)" + std::to_string(T + 100) + "]}"),
             record("series", "s", R"({"name":["S",1]})"), record("book", "b3", R"({"title":["New",1]})")},
            99, T + 50);
        ASSERT_FALSE(applied) << c.name;
        // Checked apart from the dump, which runs outside this connection and would not show
        // changes held in an open transaction.
        EXPECT_FALSE(lib.db().in_transaction()) << c.name;
        EXPECT_EQ(dump(lib), before) << c.name;
    }
}

// The journal alone must be enough to recreate books, shelves and series marks in an empty
// library.
TEST(ApplyPulledChanges, RecordedLibraryRebuildsAnEmptyOne) {
    TestLibrary source;
    const Book marsh = import_fixture(source, "pandoc-epub3.epub");
    const Book dune = import_fixture(source, "meta-dune.epub");
    const Book pdf = import_fixture(source, "book.pdf");
    import_fixture(source, "calibre.azw3");
    source.run("UPDATE books SET starred = 1, status = 'finished', rating = 5 WHERE id = ?1", dune.id);
    // The long fraction has to come through unchanged, since positions are compared as text below.
    source.run("UPDATE books SET position = '{\"chapter\":\"ch2\",\"offset\":40,\"progress\":0.333333}' WHERE id = ?1",
               marsh.id);
    const std::int64_t shelf = source.add_collection("Desert shelf", "desert shelf");
    source.add_to_collection(shelf, dune.id);
    source.add_to_collection(shelf, pdf.id);
    // A collection without books has no memberships to carry it, so it must travel as a record of
    // its own.
    source.add_collection("Empty", "empty");
    source.exec("INSERT INTO series_marks (name, starred, status) VALUES ('Dune', 1, 'reading')");
    apply_answer(source, {});

    std::vector<SyncRecord> records;
    const SyncStore recorded = load_sync_items(source.db(), source.folder()).value();
    // The key of an item is the pair of its kind and key, which become the first two parts of the
    // record.
    for (const auto& [id, item] : recorded.items) {
        records.push_back({id.first, id.second, item.fields});
    }
    TestLibrary target;
    EXPECT_TRUE(apply_answer(target, records));

    // Row ids are left out and rows are ordered by uuid, because the rebuilt library may number
    // its books differently.
    const std::string books = "SELECT uuid, added_at, starred, status, rating, position FROM books ORDER BY uuid;";
    EXPECT_EQ(testing::run_sqlite3(target.folder() / kDatabaseFileName, books),
              testing::run_sqlite3(source.folder() / kDatabaseFileName, books));
    for (const Book& book : {marsh, dune, pdf}) {
        EXPECT_EQ(book_by_uuid(target, book.uuid).metadata, book_by_uuid(source, book.uuid).metadata);
    }
    // The inner query sorts the uuids before they are joined, so the same shelf gives the same
    // text in both libraries.
    const std::string shelves =
        "SELECT c.uuid, c.name, c.name_key, (SELECT group_concat(uuid) FROM (SELECT b.uuid FROM collection_books cb"
        " JOIN books b ON b.id = cb.book_id WHERE cb.collection_id = c.id ORDER BY b.uuid)) FROM collections c"
        " ORDER BY c.uuid;";
    EXPECT_EQ(testing::run_sqlite3(target.folder() / kDatabaseFileName, shelves),
              testing::run_sqlite3(source.folder() / kDatabaseFileName, shelves));
    // The three columns run together: the name "Dune", the flag 1 and the status "reading".
    EXPECT_EQ(target.text_of("SELECT name || starred || status FROM series_marks"), "Dune1reading");
    EXPECT_EQ(target.foreign_key_violations(), 0);
}

}  // namespace
}  // namespace lekta
