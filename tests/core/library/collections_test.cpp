/*
 * Checks two loaders that turn library tables into sorted vectors: one joins collections with the
 * ids of their books, the other reads the star and reading status kept for a series. The tests
 * fill a fresh TestLibrary through its helpers or raw SQL and compare the whole vector, so order,
 * content and number of entries are checked at once. A row that cannot be read must come out as a
 * database error.
 */
#include "core/library/collections.hpp"

#include <gtest/gtest.h>

#include "library_fixture.hpp"

namespace lekta {
namespace {

using testing::TestLibrary;
using testing::titled;

TEST(LoadCollections, ByNameKeyWithBooksAscending) {
    TestLibrary lib;
    EXPECT_TRUE(load_collections(lib.library()).value().empty());

    const auto b1 = lib.add_book("1", titled("One"));
    const auto b2 = lib.add_book("2", titled("Two"));
    const auto b3 = lib.add_book("3", titled("Three"));
    const auto big_b = lib.add_collection("B", "b");
    const auto small_a = lib.add_collection("a", "a");
    const auto empty = lib.add_collection("Empty", "empty");
    // Added as b3 then b1 but expected as b1, b3: the ids set the order, not the order of adding.
    lib.add_to_collection(big_b, b3);
    lib.add_to_collection(big_b, b1);
    lib.add_to_collection(small_a, b1);
    lib.add_to_collection(small_a, b2);

    auto collections = load_collections(lib.library());
    ASSERT_TRUE(collections) << collections.error().message;
    // Sorting by name bytes would put "B" before "a"; the keys "b" and "a" turn that round. A
    // collection without books is still listed, with an empty vector.
    EXPECT_EQ(*collections, (std::vector<Collection>{
                                {small_a, "a", {b1, b2}},
                                {big_b, "B", {b1, b3}},
                                {empty, "Empty", {}},
                            }));

    // These tables let name be NULL, so a row without a name can be stored for the loader to fail
    // on.
    lib.exec("CREATE TABLE c2 AS SELECT * FROM collections; DROP TABLE collection_books; DROP TABLE collections;"
             "CREATE TABLE collections (id INTEGER PRIMARY KEY, name TEXT, name_key TEXT);"
             "CREATE TABLE collection_books (collection_id INTEGER, book_id INTEGER);"
             "INSERT INTO collections (id, name, name_key) VALUES (1, NULL, 'x')");
    auto damaged = load_collections(lib.library());
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().kind, CoreError::Kind::Db);
}

TEST(LoadSeriesMarks, ByNameIgnoringAsciiCaseWithLenientStatus) {
    TestLibrary lib;
    // Byte order would give Beta, Saltmarsh, alpha. A starred value of 2 counts as true, and
    // 'Reading' with a capital is not a known status, so it reads as none instead of failing the
    // load.
    lib.exec("INSERT INTO series_marks (name, starred, status) VALUES "
             "('Saltmarsh', 0, 'finished'), ('alpha', 1, 'Reading'), ('Beta', 2, 'wtr')");
    auto marks = load_series_marks(lib.library());
    ASSERT_TRUE(marks) << marks.error().message;
    EXPECT_EQ(*marks, (std::vector<SeriesMark>{
                          {"alpha", true, BookStatus::none},
                          {"Beta", true, BookStatus::want_to_read},
                          {"Saltmarsh", false, BookStatus::finished},
                      }));
}

}  // namespace
}  // namespace lekta
