/*
 * Checks that removing books can be undone and that neither direction stops halfway. Tests remove
 * books with remove_books, look at them through list_removed_books, bring them back with
 * restore_books, and then read the tables and journal records directly. Books deleted through the
 * account are covered too, which are rebuilt from their sync_items record alone. The stamps
 * written on a restore matter as much as the rows, because a return has to be later than the
 * deletion it cancels.
 */
#include "core/library/book_removal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/library/book_loading.hpp"
#include "core/library/removed_books.hpp"
#include "library_fixture.hpp"

namespace lekta {
namespace {

using testing::digest_of;
using testing::TestLibrary;
using testing::titled;

// A fixed present, passed to both listing and restoring, so that expected stamps can be written
// exactly, such as kNow + 1.
constexpr std::int64_t kNow = 1'800'000'000'000;

std::vector<std::string> removed_uuids(TestLibrary& lib, std::int64_t now = kNow) {
    std::vector<std::string> uuids;
    // Held in a variable so that the list outlives the loop that walks it.
    const auto listed = list_removed_books(lib.library(), now);
    for (const auto& book : listed.value()) uuids.push_back(book.uuid);
    return uuids;
}

// Success becomes "ok", so a failed comparison prints the error's text and not just true or false.
std::string error_text(const CoreResult<void>& result) {
    return result ? std::string("ok") : core_error_display(result.error());
}

// A book with a file on disk, a cover, marks, a position and two collections.
struct MarkedBook {
    std::int64_t id;
    std::int64_t kept_collection;
    std::int64_t dropped_collection;
};

// The digit names both the stored file and its digest: 'a' gives books/a.epub and digest_of('a').
// Two marked books in one library need different digits, but they share the cover file.
MarkedBook add_marked_book(TestLibrary& lib, const std::string& uuid, char digit) {
    const auto id = lib.add_book(uuid, titled("Marked " + uuid, {"Author"}));
    // Each column gets a value other than its default, so a restore that forgets one shows up as a
    // difference.
    lib.run("UPDATE books SET starred = 1, status = 'reading', rating = 4, cover_path = 'covers/c.jpg', "
            "position = '{\"chapter\":\"ch1.xhtml\",\"offset\":12,\"progress\":0.25}', added_at = '2020-05-06 07:08:09' "
            "WHERE id = ?1",
            id);
    lib.write_file("covers/c.jpg");
    const std::string stored = std::string("books/") + digit + ".epub";
    lib.write_file(stored);
    lib.add_file(id, stored, digest_of(digit));
    const auto kept = lib.add_collection("Kept " + uuid, "kept " + uuid);
    const auto dropped = lib.add_collection("Dropped " + uuid, "dropped " + uuid);
    lib.add_to_collection(kept, id);
    lib.add_to_collection(dropped, id);
    return {id, kept, dropped};
}

TEST(BookRemoval, RemovedBookComesBackWithItsMarksFilesAndCollections) {
    TestLibrary lib;
    const auto book = add_marked_book(lib, "u-1", 'a');
    // Takes the next id after the marked book. Without it, SQLite could hand the freed highest id
    // out again, and the check for a new id below would mean nothing.
    lib.add_book("later", titled("Later"));
    const std::vector<std::int64_t> ids{book.id};
    ASSERT_EQ(error_text(remove_books(lib.library(), ids)), "ok");
    EXPECT_EQ(removed_uuids(lib), std::vector<std::string>{"u-1"});
    // Removal touches the rows and leaves the files on disk, which the restore depends on.
    EXPECT_TRUE(std::filesystem::exists(lib.folder() / "books/a.epub"));
    EXPECT_TRUE(std::filesystem::exists(lib.folder() / "covers/c.jpg"));
    // Deleted while the book is away, so the restore has to skip this membership and not fail on
    // it or leave a row pointing nowhere.
    lib.run("DELETE FROM collections WHERE id = ?1", book.dropped_collection);

    const std::vector<std::string> uuids{"u-1"};
    ASSERT_EQ(error_text(restore_books(lib.library(), uuids, kNow)), "ok");
    const auto id = lib.integer_of("SELECT id FROM books WHERE uuid = 'u-1'");
    // The uuid carries the book's identity across a removal; a row id kept from before it must not
    // be used afterwards.
    EXPECT_NE(id, book.id);
    const auto back = load_book(lib.library(), id).value().value();
    EXPECT_EQ(back.metadata, titled("Marked u-1", {"Author"}));
    EXPECT_EQ(back.added_at, "2020-05-06 07:08:09");
    EXPECT_TRUE(back.starred);
    EXPECT_EQ(back.status, BookStatus::reading);
    EXPECT_EQ(back.rating, 4);
    EXPECT_EQ(back.cover_path, (lib.folder() / "covers/c.jpg").string());
    ASSERT_TRUE(back.position);
    EXPECT_EQ(back.position->chapter, "ch1.xhtml");
    EXPECT_EQ(back.position->offset, 12u);
    ASSERT_EQ(back.files.size(), 1u);
    EXPECT_EQ(back.files[0].sha256, digest_of('a'));
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM collection_books WHERE book_id = " + std::to_string(id)), 1);
    EXPECT_EQ(lib.integer_of("SELECT collection_id FROM collection_books WHERE book_id = " + std::to_string(id)),
              book.kept_collection);
    // The restore uses up the removal record, so a second restore finds a present book and is
    // refused.
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM removed_books"), 0);
    EXPECT_TRUE(removed_uuids(lib).empty());
    // With no journal at all, nothing is written to it.
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM sync_items"), 0);

    EXPECT_EQ(error_text(restore_books(lib.library(), uuids, kNow)), "This book is already back");
}

TEST(BookRemoval, RemovalIsAllOrNothing) {
    TestLibrary lib;
    const auto a = lib.add_book("a", titled("A"));
    const auto c = lib.add_book("c", titled("C"));
    // The first list fails at an unknown id. The second fails at its third entry, because a was
    // already removed earlier in the same call. Both times the earlier removals have to be rolled
    // back, which the counts check.
    for (const std::vector<std::int64_t>& ids : {std::vector<std::int64_t>{a, 999, c}, {a, c, a}}) {
        const auto result = remove_books(lib.library(), ids);
        // Picks the id that is to blame: index 1 when that entry is 999, otherwise index 2, the
        // repeated a.
        EXPECT_EQ(error_text(result), "not found: book " + std::to_string(ids[ids[1] == 999 ? 1 : 2]));
        EXPECT_EQ(lib.integer_of("SELECT count(*) FROM books"), 2);
        EXPECT_EQ(lib.integer_of("SELECT count(*) FROM removed_books"), 0);
    }
    // An empty list is a success that does nothing.
    EXPECT_EQ(error_text(remove_books(lib.library(), {})), "ok");
}

TEST(BookRemoval, RestoreRefusesUnlistedBooksBeforeAnyChange) {
    TestLibrary lib;
    const auto listed = lib.add_book("listed", titled("Listed"));
    lib.write_file("books/l.epub");
    lib.add_file(listed, "books/l.epub", digest_of('1'));
    const auto gone = lib.add_book("gone", titled("Gone"));
    // The row names a file that was never written to disk, so this book cannot be brought back.
    lib.add_file(gone, "books/missing.epub", digest_of('2'));
    const auto again = lib.add_book("again", titled("Again"));
    lib.write_file("books/g.epub");
    lib.add_file(again, "books/g.epub", digest_of('3'));
    const std::vector<std::int64_t> ids{listed, gone, again};
    ASSERT_EQ(error_text(remove_books(lib.library(), ids)), "ok");
    // The file of "again" is imported as a new book of its own.
    const auto copy = lib.add_book("copy", titled("Copy"));
    lib.add_file(copy, "books/g.epub", digest_of('3'));
    lib.add_book("present", titled("Present"));

    // Each list pairs "listed", which could come back by itself, with a uuid that is refused. In
    // the first three cases "listed" comes first, so a restore that worked as it went would
    // already have inserted it.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"listed", "gone"}, std::string(kCannotBringBackText)},
        {{"listed", "again"}, std::string(kCannotBringBackText)},
        {{"listed", "present"}, std::string(kAlreadyBackText)},
        {{"nobody", "listed"}, std::string(kCannotBringBackText)},
    };
    for (const auto& [uuids, text] : cases) {
        EXPECT_EQ(error_text(restore_books(lib.library(), uuids, kNow)), text) << uuids[1];
        EXPECT_EQ(lib.integer_of("SELECT count(*) FROM books WHERE uuid = 'listed'"), 0);
    }
    // The list offers the same books that a restore would accept: "gone" lacks its file, and the
    // file of "again" now belongs to the copy.
    EXPECT_EQ(removed_uuids(lib), std::vector<std::string>{"listed"});
}

TEST(BookRemoval, AUuidNamedTwiceComesBackOnce) {
    TestLibrary lib;
    const auto book = add_marked_book(lib, "twice", 'b');
    ASSERT_EQ(error_text(remove_books(lib.library(), std::vector<std::int64_t>{book.id})), "ok");
    // Restoring accepts a repeated uuid and acts on it once, whereas remove_books treats a
    // repeated id as not found.
    const std::vector<std::string> uuids{"twice", "twice"};
    ASSERT_EQ(error_text(restore_books(lib.library(), uuids, kNow)), "ok");
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM books WHERE uuid = 'twice'"), 1);
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM files"), 1);
}

TEST(BookRemoval, BookDeletedThroughTheAccountIsBuiltFromItsRecord) {
    TestLibrary lib;
    const std::string f = "f:" + digest_of('c');
    const std::string u = "u:" + digest_of('c');
    // Each field is a pair of value and stamp. The rating 4.5 and the status 3 are deliberately
    // not values a book can hold, to see what the restore makes of them.
    lib.add_sync_item("book", "acct",
                      R"({"authors":[["Ann","Bo"],5],"deleted":[true,)" + std::to_string(kNow - 1000) +
                          R"(],"title":["From Account",5],"series":[["Saga",2],5],"rating":[4.5,5],"status":[3,5],)"
                          R"("starred":[true,5],"added_at":["2021-01-01 00:00:00",5],")" +
                          f + R"(":[{"ext":"epub","format":"epub","protection":"none","size":10},5],")" + u +
                          R"(":[true,5]})",
                      "[]");
    // A deletion stamped later than now: the new stamp must still come after it.
    lib.add_sync_item("book", "late",
                      R"({"deleted":[true,)" + std::to_string(kNow + 5) + R"(],"title":["Late",1],"f:)" +
                          digest_of('d') + R"(":[{},1],"u:)" + digest_of('d') + R"(":[true,1]})",
                      "[]");
    ASSERT_EQ(removed_uuids(lib).size(), 2u);

    const std::vector<std::string> uuids{"acct", "late"};
    ASSERT_EQ(error_text(restore_books(lib.library(), uuids, kNow)), "ok");
    const auto id = lib.integer_of("SELECT id FROM books WHERE uuid = 'acct'");
    const auto book = load_book(lib.library(), id).value().value();
    EXPECT_EQ(book.metadata.title, "From Account");
    EXPECT_EQ(book.metadata.authors, (std::vector<std::string>{"Ann", "Bo"}));
    EXPECT_EQ(book.metadata.series, "Saga");
    // The account stores name and index as one pair, and the restore splits them into two fields.
    EXPECT_EQ(book.metadata.series_index, 2.0);
    EXPECT_EQ(book.added_at, "2021-01-01 00:00:00");
    EXPECT_TRUE(book.starred);
    // The number 3 is no status name, so it reads as none, and the rating 4.5 is dropped, not
    // rounded.
    EXPECT_EQ(book.status, BookStatus::none);
    EXPECT_FALSE(book.rating);
    // The account's file is not on this machine, so the book returns without local files.
    EXPECT_TRUE(book.files.empty());

    const std::string acct = lib.text_of("SELECT fields FROM sync_items WHERE key = 'acct'");
    // The deletion was stamped kNow - 1000, so the present is already later and is used as it
    // stands.
    EXPECT_NE(acct.find(R"("deleted":[false,)" + std::to_string(kNow) + "]"), std::string::npos) << acct;
    // The recording after the restore takes the values the library holds now.
    EXPECT_EQ(lib.text_of("SELECT dirty FROM sync_items WHERE key = 'acct'"), R"(["deleted","rating","status"])");
    // The library could not hold 4.5, so the journal now records no rating, stamped with the
    // restore's time.
    EXPECT_NE(acct.find(R"("rating":[null,)" + std::to_string(kNow) + "]"), std::string::npos) << acct;
    const std::string late = lib.text_of("SELECT fields FROM sync_items WHERE key = 'late'");
    // The deletion was stamped kNow + 5, ahead of the present. Stamping the return with kNow would
    // leave the deletion the newer of the two, so it gets kNow + 6.
    EXPECT_NE(late.find(R"("deleted":[false,)" + std::to_string(kNow + 6) + "]"), std::string::npos) << late;
    EXPECT_TRUE(removed_uuids(lib).empty());
}

TEST(BookRemoval, RestoredBooksReturnToTheirCollectionsAndTheJournalSeesThem) {
    TestLibrary lib;
    // A book deleted through the account, still a member of a collection there.
    lib.add_sync_item("book", "acct",
                      R"({"title":["From Account",5],"deleted":[true,)" + std::to_string(kNow - 1000) + R"(],"f:)" +
                          digest_of('c') + R"(":[{"ext":"epub","format":"epub","protection":"none","size":10},5],"u:)" +
                          digest_of('c') + R"(":[true,5]})");
    const auto shelf = lib.add_collection("Shelf", "shelf");
    // The uuid has to equal the record's key, since that is what ties this row to the account's
    // collection. In the record, "m:" plus a book's uuid marks a member.
    lib.run("UPDATE collections SET uuid = 'c-shelf' WHERE id = ?1", shelf);
    lib.add_sync_item("collection", "c-shelf", R"({"name":["Shelf",5],"m:acct":[true,5]})");
    // A book an earlier round recorded, removed here since, which no round has seen go.
    const MarkedBook here = add_marked_book(lib, "here", 'a');
    // The record has no deleted field, so the journal still takes the book for present when the
    // restore begins.
    lib.add_sync_item("book", "here", R"({"title":["Marked here",1]})");
    ASSERT_EQ(error_text(remove_books(lib.library(), std::vector<std::int64_t>{here.id})), "ok");

    const std::vector<std::string> uuids{"acct", "here"};
    ASSERT_EQ(error_text(restore_books(lib.library(), uuids, kNow)), "ok");
    // Just "acct" belongs on this shelf; "here" was in other collections and must not be swept in
    // with it.
    EXPECT_EQ(lib.text_of("SELECT group_concat(b.uuid) FROM collection_books cb JOIN books b ON b.id = cb.book_id"
                          " WHERE cb.collection_id = " + std::to_string(shelf)),
              "acct");
    // Seen leaving and coming back at the restore's stamp; and recorded whole, files included.
    const std::string fields = lib.text_of("SELECT fields FROM sync_items WHERE key = 'here'");
    // One past kNow, because the removal itself takes the stamp kNow and the return has to follow
    // it.
    EXPECT_NE(fields.find(R"("deleted":[false,)" + std::to_string(kNow + 1) + "]"), std::string::npos) << fields;
    // The earlier record held the title alone, so a file entry can come only from the new
    // recording.
    EXPECT_NE(fields.find("\"f:" + digest_of('a') + "\""), std::string::npos) << fields;
    // Both books were inserted anew with their memberships, so no row may still refer to a book or
    // collection that is gone.
    EXPECT_EQ(lib.foreign_key_violations(), 0);
}

}  // namespace
}  // namespace lekta
