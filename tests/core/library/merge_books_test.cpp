/*
 * Runs the merge of one book row into another and the rekeying of a removed-book record on a fresh
 * library per case, then reads the tables back with SQL. The merge tests build two books, call
 * merge_book_into and check which row, files, memberships and cover are left. The rekey tests get
 * their records from remove_book, which adds a book and really moves it to the trash, or insert a
 * row by hand where the record has to be unreadable. Row counts and foreign key checks show
 * whether something was lost, doubled or left pointing at a deleted row.
 */
#include "core/library/merge_books.hpp"

#include <gtest/gtest.h>

#include "core/library/removed_books.hpp"
#include "library_fixture.hpp"

namespace lekta {
namespace {

using testing::digest_of;
using testing::TestLibrary;
using testing::titled;

// The cover rule is the only thing that varies between the cases: into keeps its own cover and
// takes from's only when it has none. Files and collections are the same each time.
TEST(MergeBookInto, FilesCollectionsAndCover) {
    struct Case {
        const char* name;
        std::optional<std::string> from_cover;
        std::optional<std::string> into_cover;
        std::optional<std::string> expected_cover;
    };
    const Case cases[] = {
        {"stays keeps its cover", "covers/from.jpg", "covers/into.jpg", "covers/into.jpg"},
        {"stays takes the other cover", "covers/from.jpg", std::nullopt, "covers/from.jpg"},
        {"neither has one", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestLibrary lib;
        const auto from = lib.add_book("from", titled("From"));
        const auto into = lib.add_book("into", titled("Into"));
        lib.run("UPDATE books SET cover_path = ?1 WHERE id = ?2", c.from_cover, from);
        lib.run("UPDATE books SET cover_path = ?1 WHERE id = ?2", c.into_cover, into);
        lib.add_file(from, "books/a", digest_of('a'));
        lib.add_file(from, "books/b", digest_of('b'));
        lib.add_file(into, "books/c", digest_of('c'));
        // Both books sit in Shared, so moving from's membership over would repeat a row that into
        // already has. Only from sits in the second collection, so that membership has to move.
        const auto shared = lib.add_collection("Shared", "shared");
        const auto only_from = lib.add_collection("Only", "only");
        lib.add_to_collection(shared, from);
        lib.add_to_collection(shared, into);
        lib.add_to_collection(only_from, from);

        ASSERT_TRUE(merge_book_into(lib.db(), from, into));
        EXPECT_EQ(lib.integer_of("SELECT count(*) FROM books"), 1);
        // Two files came from from and one was already into's, so 2 + 1 = 3 now belong to into.
        EXPECT_EQ(lib.integer_of("SELECT count(*) FROM files WHERE book_id = " + std::to_string(into)), 3);
        // With shared as 1, only_from as 2 and into as 2, the expected text is "1:2,2:2": one row
        // per collection, both naming into.
        EXPECT_EQ(lib.text_of("SELECT group_concat(collection_id || ':' || book_id) FROM "
                              "(SELECT * FROM collection_books ORDER BY collection_id)"),
                  std::to_string(shared) + ":" + std::to_string(into) + "," + std::to_string(only_from) + ":" +
                      std::to_string(into));
        // A merge deletes from's row but is not a removal, so it must leave no removed record
        // behind.
        EXPECT_EQ(lib.integer_of("SELECT count(*) FROM removed_books"), 0);
        auto cover = lib.db().prepare("SELECT cover_path FROM books").value();
        ASSERT_TRUE(cover.step().value());
        EXPECT_EQ(cover.column_optional_text(0).value(), c.expected_cover);
        EXPECT_EQ(lib.foreign_key_violations(), 0);
    }
}

// Without files or memberships there is nothing to move, and from's row must still go.
TEST(MergeBookInto, BookWithoutFilesIsStillDeleted) {
    TestLibrary lib;
    const auto from = lib.add_book("from", titled("From"));
    const auto into = lib.add_book("into", titled("Into"));
    ASSERT_TRUE(merge_book_into(lib.db(), from, into));
    EXPECT_EQ(lib.integer_of("SELECT id FROM books"), into);
    EXPECT_EQ(lib.foreign_key_violations(), 0);
}

// A removed record under a uuid, made by really moving a book with the given files.
void remove_book(TestLibrary& lib, const std::string& uuid, std::vector<char> digests, std::vector<std::int64_t> collections) {
    // The title carries the uuid, so the stored book of one record can be told from another's
    // after a merge.
    const auto id = lib.add_book(uuid, titled("Title of " + uuid));
    for (char d : digests) lib.add_file(id, "books/" + std::string(1, d), digest_of(d));
    for (auto c : collections) lib.add_to_collection(c, id);
    // A failed assertion here only leaves this helper; the calling test goes on.
    ASSERT_TRUE(move_book_to_trash(lib.db(), id).value());
}

TEST(RekeyRemovedBook, MovesOrMergesTheRecord) {
    {
        // With no record under the old uuid the call succeeds and leaves the record under the new
        // one as it was.
        TestLibrary lib;
        remove_book(lib, "new", {'a'}, {});
        const std::string before = lib.text_of("SELECT group_concat(uuid || removed_at || book || files) FROM removed_books");
        ASSERT_TRUE(rekey_removed_book(lib.db(), "old", "new"));
        EXPECT_EQ(lib.text_of("SELECT group_concat(uuid || removed_at || book || files) FROM removed_books"), before);
    }
    {
        TestLibrary lib;
        const auto c = lib.add_collection("C", "c");
        remove_book(lib, "old", {'a'}, {c});
        // A fixed time that a fresh stamp would not match shows that the record is moved with its
        // original removal time.
        lib.run("UPDATE removed_books SET removed_at = 77");
        const std::string row = lib.text_of("SELECT removed_at || book || files || collections FROM removed_books");
        ASSERT_TRUE(rekey_removed_book(lib.db(), "old", "new"));
        EXPECT_EQ(lib.text_of("SELECT uuid FROM removed_books"), "new");
        EXPECT_EQ(lib.text_of("SELECT removed_at || book || files || collections FROM removed_books"), row);
    }
    {
        TestLibrary lib;
        const auto c1 = lib.add_collection("C1", "c1");
        remove_book(lib, "old", {'a', 'b'}, {c1});
        remove_book(lib, "new", {'c'}, {c1});
        // The record already under new keeps its time: 5 is expected to survive although old's 9
        // is later.
        lib.run("UPDATE removed_books SET removed_at = 5 WHERE uuid = 'new'");
        lib.run("UPDATE removed_books SET removed_at = 9 WHERE uuid = 'old'");
        // The same file in both records is written twice, new's entry first.
        lib.run("UPDATE removed_books SET files = (SELECT files FROM removed_books WHERE uuid = 'old') WHERE uuid = 'new'");
        const std::string new_book = lib.text_of("SELECT book FROM removed_books WHERE uuid = 'new'");
        const std::string files_a_b = lib.text_of("SELECT files FROM removed_books WHERE uuid = 'old'");
        ASSERT_TRUE(rekey_removed_book(lib.db(), "old", "new"));
        EXPECT_EQ(lib.integer_of("SELECT count(*) FROM removed_books"), 1);
        EXPECT_EQ(lib.text_of("SELECT book FROM removed_books"), new_book);
        EXPECT_EQ(lib.integer_of("SELECT removed_at FROM removed_books"), 5);
        // Joins two JSON arrays as text: "[x,y]" loses its closing bracket, then a comma and
        // "x,y]" follow, which gives "[x,y,x,y]". Repeated entries are kept.
        const std::string merged_files = files_a_b.substr(0, files_a_b.size() - 1) + "," + files_a_b.substr(1);
        EXPECT_EQ(lib.text_of("SELECT files FROM removed_books"), merged_files);
        // Collections are appended in the same way, so c1, held by both records, appears twice.
        EXPECT_EQ(lib.text_of("SELECT collections FROM removed_books"),
                  "[" + std::to_string(c1) + "," + std::to_string(c1) + "]");
        EXPECT_EQ(lib.foreign_key_violations(), 0);
    }
}

TEST(RekeyRemovedBook, UnreadableRecordWritesNothing) {
    TestLibrary lib;
    remove_book(lib, "old", {'a'}, {});
    // The row is well-formed JSON, yet the rekey must refuse it with the Json kind.
    lib.run("INSERT INTO removed_books VALUES ('new', 1, '{}', '[]', '[]')");
    auto refused = rekey_removed_book(lib.db(), "old", "new");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreError::Kind::Json);
    // Both rows remain and new's files are still empty, so nothing of old was appended before the
    // failure.
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM removed_books"), 2);
    EXPECT_EQ(lib.text_of("SELECT files FROM removed_books WHERE uuid = 'new'"), "[]");
}

}  // namespace
}  // namespace lekta
