/*
 * Follows a removed book through a test library: a move turns the rows of a live book into one
 * removed_books record, the record is read back, and a list is built from such records together
 * with deleted account items. Book, files and collections are stored as JSON texts, so the exact
 * texts tested first are what the reader and the list depend on. Records hold times in seconds,
 * while account stamps and the clock passed to the list are in milliseconds.
 */
#include "core/library/removed_books.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "core/library/book_loading.hpp"
#include "library_fixture.hpp"

namespace lekta {
namespace {

using testing::digest_of;
using testing::TestLibrary;
using testing::titled;

// --- Moving a book ---------------------------------------------------------------------------

TEST(MoveBookToTrash, RecordTextsAreExact) {
    TestLibrary lib;
    const auto id = lib.add_book_text("u-1", R"({"title":"a\"b","authors":[],"identifiers":[],"tags":[]})");
    ASSERT_TRUE(move_book_to_trash(lib.db(), id).value());
    // The metadata travels as a string inside the record, so its quotes are escaped twice: the
    // title a"b is a\"b in the metadata and a\\\"b in the record. Keys absent from the stored
    // metadata, such as language, are not filled in.
    EXPECT_EQ(lib.text_of("SELECT book FROM removed_books WHERE uuid = 'u-1'"),
              R"({"metadata":"{\"title\":\"a\\\"b\",\"authors\":[],\"identifiers\":[],\"tags\":[]}",)"
              R"("added_at":"2024-01-02 03:04:05","starred":0,"status":"none","rating":null,"cover_path":null,"position":null})");
    EXPECT_EQ(lib.text_of("SELECT files FROM removed_books"), "[]");
    EXPECT_EQ(lib.text_of("SELECT collections FROM removed_books"), "[]");
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM books"), 0);
}

TEST(MoveBookToTrash, KeepsFilesOnDiskAndDropsRows) {
    TestLibrary lib;
    const auto keep = lib.add_book("keep", titled("Keep"));
    const auto id = lib.add_book("gone", titled("Gone"));
    lib.run("UPDATE books SET starred = 3, status = 'Odd', rating = 9, cover_path = 'covers/gone-0123456789ab.jpg', "
            "position = '{\"chapter\":\"c\",\"offset\":1,\"progress\":0.5}' WHERE id = ?1", id);
    const auto book_file = lib.write_file("books/aa/" + digest_of('a') + ".epub");
    const auto cover_file = lib.write_file("covers/gone-0123456789ab.jpg");
    lib.add_file(id, "books/aa/" + digest_of('a') + ".epub", digest_of('a'), "epub", 11);
    lib.add_file(id, "/abs/\"q\".pdf", digest_of('b'), "pdf", 22);
    lib.add_file(keep, "books/k", digest_of('k'));
    const auto c1 = lib.add_collection("One", "one");
    const auto c2 = lib.add_collection("Two", "two");
    // The book joins the second collection before the first. The order of ids in the record is
    // left open, so the check below accepts both [c1,c2] and [c2,c1].
    lib.add_to_collection(c2, id);
    lib.add_to_collection(c1, id);
    lib.add_to_collection(c1, keep);

    ASSERT_TRUE(move_book_to_trash(lib.db(), id).value());
    EXPECT_EQ(lib.text_of("SELECT book FROM removed_books"),
              R"({"metadata":"{\"title\":\"Gone\",\"authors\":[],\"language\":null,\"publisher\":null,)"
              R"(\"description\":null,\"identifiers\":[],\"series\":null,\"series_index\":null,\"tags\":[],)"
              R"(\"published\":null}","added_at":"2024-01-02 03:04:05","starred":3,"status":"Odd","rating":9,)"
              R"("cover_path":"covers/gone-0123456789ab.jpg","position":"{\"chapter\":\"c\",\"offset\":1,\"progress\":0.5}"})");
    EXPECT_EQ(lib.text_of("SELECT files FROM removed_books"),
              R"([{"format":"epub","protection":"none","path":"books/aa/)" + digest_of('a') +
                  R"(.epub","size":11,"sha256":")" + digest_of('a') + R"("},)"
                  R"({"format":"pdf","protection":"none","path":"/abs/\"q\".pdf","size":22,"sha256":")" +
                  digest_of('b') + R"("}])");
    const std::string collections = lib.text_of("SELECT collections FROM removed_books");
    EXPECT_TRUE(collections == "[" + std::to_string(c1) + "," + std::to_string(c2) + "]" ||
                collections == "[" + std::to_string(c2) + "," + std::to_string(c1) + "]")
        << collections;
    EXPECT_NEAR(static_cast<double>(lib.integer_of("SELECT removed_at FROM removed_books")),
                static_cast<double>(std::time(nullptr)), 5);
    EXPECT_EQ(lib.integer_of("SELECT typeof(removed_at) = 'integer' FROM removed_books"), 1);

    EXPECT_TRUE(std::filesystem::exists(book_file));
    EXPECT_TRUE(std::filesystem::exists(cover_file));
    // In files and in collection_books one row is left, and it belongs to the kept book. That book
    // shares c1 with the moved one, so links must be deleted by book and not by collection.
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM files"), 1);
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM collection_books"), 1);
    EXPECT_EQ(lib.foreign_key_violations(), 0);

    // A second move of the same id finds nothing and writes nothing.
    const std::string before = lib.text_of("SELECT book || files || collections || removed_at FROM removed_books");
    EXPECT_FALSE(move_book_to_trash(lib.db(), id).value());
    EXPECT_EQ(lib.text_of("SELECT book || files || collections || removed_at FROM removed_books"), before);
}

TEST(MoveBookToTrash, ReplacesTheRecordOfTheSameUuid) {
    TestLibrary lib;
    // The old texts are not JSON, so the move has to overwrite the row without parsing or merging
    // it. The old time 5 must go too: the new one has to exceed 1'600'000'000 seconds.
    lib.run("INSERT INTO removed_books VALUES ('same', 5, 'old', 'old', 'old')");
    const auto id = lib.add_book("same", titled("New"));
    ASSERT_TRUE(move_book_to_trash(lib.db(), id).value());
    EXPECT_GT(lib.integer_of("SELECT removed_at FROM removed_books"), 1'600'000'000);
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM removed_books"), 1);
    EXPECT_EQ(lib.text_of("SELECT files FROM removed_books"), "[]");
}

// --- Reading records ----------------------------------------------------------------------------

TEST(LoadRemovedBook, ReadsBothFormsAndRefusesBadTexts) {
    TestLibrary lib;
    EXPECT_FALSE(load_removed_book(lib.db(), "nothing").value());

    // Object keys may come in any order, unknown ones are skipped, and an absent rating,
    // cover_path or position reads as nullopt. One files list may mix both forms: an array is read
    // by place as format, protection, path, size, sha256, so 4 is a size.
    lib.run("INSERT INTO removed_books VALUES ('short', 1, ?1, ?2, '[3, 1]')",
            R"({"status":"none","extra":{"x":[1]},"starred":1,"added_at":"t","metadata":"m"})",
            R"([["epub","none","p",4,"s"],{"sha256":"t","size":5,"path":"q","protection":"drm","format":"pdf","x":0}])");
    auto record = load_removed_book(lib.db(), "short");
    ASSERT_TRUE(record && *record) << (record ? "" : record.error().message);
    EXPECT_EQ((*record)->row, (RemovedRecord::Row{"m", "t", 1, "none", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ((*record)->files, (std::vector<RemovedRecord::File>{{"epub", "none", "p", 4, "s"}, {"pdf", "drm", "q", 5, "t"}}));
    EXPECT_EQ((*record)->collections, (std::vector<std::int64_t>{3, 1}));

    // The array form of a book is read by place too: metadata, added_at, starred, status, rating,
    // cover_path, position. Here 4 is the rating and the closing null leaves position empty.
    lib.run("INSERT INTO removed_books VALUES ('array', 1, '[\"m\",\"t\",0,\"none\",4,\"c\",null]', '[]', '[]')");
    EXPECT_EQ(load_removed_book(lib.db(), "array").value()->row,
              (RemovedRecord::Row{"m", "t", 0, "none", 4, "c", std::nullopt}));

    struct Case {
        const char* name;
        const char* book;
        const char* files;
        const char* collections;
        const char* in_message;
    };
    const char* good_book = R"({"metadata":"m","added_at":"t","starred":0,"status":"none"})";
    // The last three fields may be missing from an object but not from an array, so six values are
    // refused. Types are strict: 1.0 is no integer for starred, and the text "1" is no collection
    // id. A repeated key is an error; the last one does not win.
    const Case cases[] = {
        {"book without starred", R"({"metadata":"m","added_at":"t","status":"none"})", "[]", "[]", "missing field `starred`"},
        {"starred as a fraction", R"({"metadata":"m","added_at":"t","starred":1.0,"status":"none"})", "[]", "[]", "expected an integer"},
        {"key twice", R"({"metadata":"m","metadata":"n","added_at":"t","starred":0,"status":"none"})", "[]", "[]", "duplicate field `metadata`"},
        {"six values", R"(["m","t",0,"none",null,null])", "[]", "[]", "invalid length 6"},
        {"trailing text", R"({"metadata":"m","added_at":"t","starred":0,"status":"none"} x)", "[]", "[]", ""},
        {"file without size", good_book, R"([{"format":"e","protection":"n","path":"p","sha256":"s"}])", "[]", "missing field `size`"},
        {"files not a list", good_book, R"({})", "[]", ""},
        {"collection id text", good_book, "[]", R"(["1"])", ""},
        {"book fails before files", "{", "{", "[]", "line 1"},
    };
    for (const auto& c : cases) {
        lib.run("INSERT OR REPLACE INTO removed_books VALUES ('bad', 1, ?1, ?2, ?3)", c.book, c.files, c.collections);
        auto read = load_removed_book(lib.db(), "bad");
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().kind, CoreError::Kind::Json) << c.name;
        EXPECT_NE(read.error().message.find(c.in_message), std::string::npos) << c.name << ": " << read.error().message;
    }
}

TEST(StoredFileExists, RelativeToTheDatabaseFolder) {
    TestLibrary lib;
    lib.write_file("books/ab/x.epub");
    std::filesystem::create_directories(lib.folder() / "books/ab/folder.epub");
    // The target of this link is not created. Links are followed before the check, so this one
    // counts as missing while link.epub counts as the file it points to.
    std::filesystem::create_symlink(lib.folder() / "missing", lib.folder() / "books/ab/dangling.epub");
    std::filesystem::create_symlink(lib.folder() / "books/ab/x.epub", lib.folder() / "books/ab/link.epub");
    EXPECT_TRUE(stored_file_exists(lib.db(), "books/ab/x.epub"));
    EXPECT_TRUE(stored_file_exists(lib.db(), "books/ab/link.epub"));
    EXPECT_FALSE(stored_file_exists(lib.db(), "books/ab/folder.epub"));
    EXPECT_FALSE(stored_file_exists(lib.db(), "books/ab/dangling.epub"));
    EXPECT_FALSE(stored_file_exists(lib.db(), "books/ab/none.epub"));
    EXPECT_FALSE(stored_file_exists(lib.db(), ""));
    // An absolute path is taken as it stands. The leading slash in the next check therefore leads
    // to the root of the file system, not to the library folder.
    EXPECT_TRUE(stored_file_exists(lib.db(), (lib.folder() / "books/ab/x.epub").string()));
    EXPECT_FALSE(stored_file_exists(lib.db(), "/books/ab/x.epub"));
}

// --- The list -----------------------------------------------------------------------------------

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kDay = 86'400'000;

// A local record with one file; the file exists on disk when `on_disk`.
void add_local(TestLibrary& lib, const std::string& uuid, const std::string& title, std::int64_t removed_at,
               char digest, bool on_disk) {
    const std::string path = "books/" + std::string(2, digest) + "/" + digest_of(digest) + ".epub";
    if (on_disk) lib.write_file(path);
    const std::string files = R"([{"format":"epub","protection":"none","path":")" + path +
                              R"(","size":1,"sha256":")" + digest_of(digest) + R"("}])";
    // The inner dump() turns the metadata text into a quoted JSON string, since the record keeps
    // metadata as text and not as an object.
    const std::string book = R"({"metadata":)" + nlohmann::json(metadata_to_json(titled(title, {"A. Writer"}))).dump() +
                             R"(,"added_at":"t","starred":0,"status":"none"})";
    lib.run("INSERT INTO removed_books VALUES (?1, ?2, ?3, ?4, '[]')", uuid, removed_at, book, files);
}

// An account item deleted at `stamp` with one file.
std::string account_fields(const std::string& title, std::int64_t stamp, char digest, bool uploaded = true,
                           const std::string& extra = "") {
    // Each field is a pair of value and stamp. A file takes two fields that share its digest, f:
    // for the file and u: for whether it is uploaded. The text in extra lands just before the
    // closing brace, so it has to start with a comma.
    return R"({"deleted":[true,)" + std::to_string(stamp) + R"(],"title":[")" + title + R"(",1],"authors":[["B. Author"],1],)"
           R"("f:)" + digest_of(digest) + R"(":[{},1],"u:)" + digest_of(digest) + R"(":[)" + (uploaded ? "true" : "false") +
           ",1]" + extra + "}";
}

std::vector<std::string> uuids_of(const std::vector<RemovedBook>& list) {
    std::vector<std::string> uuids;
    for (const auto& entry : list) uuids.push_back(entry.uuid);
    return uuids;
}

TEST(ListRemovedBooks, EmptyLibrary) {
    TestLibrary lib;
    lib.add_sync_item("book", "live", R"({"title":["T",1]})");
    EXPECT_TRUE(list_removed_books(lib.library(), kNow).value().empty());
}

TEST(ListRemovedBooks, LocalEntries) {
    TestLibrary lib;
    const std::int64_t year_ago = kNow / 1000 - 365 * 86400;
    add_local(lib, "on-disk", "On disk", year_ago, 'a', true);
    // A local record whose file is gone is left out, unless an account item with the same uuid
    // marks that digest as uploaded, as in the next entry.
    add_local(lib, "gone", "Gone", 10, 'b', false);
    add_local(lib, "gone-but-uploaded", "Uploaded", 11, 'c', false);
    lib.add_sync_item("book", "gone-but-uploaded", R"({"u:)" + digest_of('c') + R"(":[true,1]})");
    add_local(lib, "gone-u-false", "Not uploaded", 12, 'd', false);
    // The flag has to be the boolean true; the text "true" does not count as uploaded.
    lib.add_sync_item("book", "gone-u-false", R"({"u:)" + digest_of('d') + R"(":["true",1]})");
    lib.run("INSERT INTO removed_books VALUES ('no-files', 13, ?1, '[]', '[]')",
            R"({"metadata":")" + std::string(R"({\"title\":\"No files\",\"authors\":[],\"identifiers\":[],\"tags\":[]})") +
                R"(","added_at":"t","starred":0,"status":"none"})");
    add_local(lib, "merged", "Merged", 14, 'e', true);
    // An into field points to the item this one was merged into, and it hides the record even
    // though its file is on disk.
    lib.add_sync_item("book", "merged", R"({"into":["other",1]})");
    add_local(lib, "reimported", "Reimported", 15, 'f', true);
    const auto again = lib.add_book("fresh", titled("Fresh"));
    // A live book holding the same digest hides the removed record; neither the uuid nor the path
    // has to match.
    lib.add_file(again, "books/elsewhere.epub", digest_of('f'));

    auto list = list_removed_books(lib.library(), kNow);
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(uuids_of(*list), (std::vector<std::string>{"on-disk", "no-files", "gone-but-uploaded"}));
    EXPECT_EQ((*list)[0], (RemovedBook{"on-disk", "On disk", {"A. Writer"}, year_ago}));
    EXPECT_EQ((*list)[1], (RemovedBook{"no-files", "No files", {}, 13}));
}

TEST(ListRemovedBooks, AccountEntries) {
    TestLibrary lib;
    const std::int64_t window = kAccountRemovalWindowMs;
    // The edge of the window is included: an age of exactly kAccountRemovalWindowMs is listed, one
    // millisecond more is not.
    lib.add_sync_item("book", "exactly-30-days", account_fields("Edge", kNow - window, 'a'));
    lib.add_sync_item("book", "older", account_fields("Older", kNow - window - 1, 'b'));
    lib.add_sync_item("book", "not-uploaded", account_fields("Waiting", kNow - kDay, 'c', false));
    // A title that is not text leaves the item out, whereas authors that are not a list, as in the
    // next item, just read as no authors.
    lib.add_sync_item("book", "no-title", R"({"deleted":[true,)" + std::to_string(kNow) + R"(],"title":[5,1],"f:)" +
                                              digest_of('d') + R"(":[{},1],"u:)" + digest_of('d') + R"(":[true,1]})");
    lib.add_sync_item("book", "authors-text", R"({"deleted":[true,)" + std::to_string(kNow - 2 * kDay) +
                                                  R"(],"title":["Solo",1],"authors":["B",1],"f:)" + digest_of('e') +
                                                  R"(":[{},1],"u:)" + digest_of('e') + R"(":[true,1]})");
    lib.add_sync_item("book", "deleted-text", R"({"deleted":["true",1],"title":["X",1],"f:)" + digest_of('f') +
                                                  R"(":[{},1],"u:)" + digest_of('f') + R"(":[true,1]})");
    lib.add_sync_item("book", "merged", account_fields("Merged", kNow, '1', true, R"(,"into":["exactly-30-days",1])"));
    lib.add_sync_item("book", "back-in-library", account_fields("Back", kNow, '2'));
    lib.add_file(lib.add_book("b", titled("Back")), "books/x", digest_of('2'));
    // An item of kind collection is passed over, even with fields that would get a book listed.
    lib.add_sync_item("collection", "c", account_fields("Collection", kNow, '3'));
    // Stamps from a server that do not fit a 64-bit age are passed over.
    lib.add_sync_item("book", "far-past", account_fields("Far past", std::numeric_limits<std::int64_t>::min(), '4'));

    // For far-past the age would be 1'700'000'000'000 plus 9'223'372'036'854'775'808, beyond the
    // largest 64-bit integer, so a plain subtraction would overflow.
    auto list = list_removed_books(lib.library(), kNow);
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(uuids_of(*list), (std::vector<std::string>{"authors-text", "exactly-30-days"}));
    // Stamps become seconds in the list: two days before kNow is 1'699'827'200'000 ms, reported as
    // 1'699'827'200.
    EXPECT_EQ((*list)[0], (RemovedBook{"authors-text", "Solo", {}, (kNow - 2 * kDay) / 1000}));
    EXPECT_EQ((*list)[1], (RemovedBook{"exactly-30-days", "Edge", {"B. Author"}, (kNow - window) / 1000}));

    // With a clock far in the past the same overflow guard holds the other way.
    auto early = list_removed_books(lib.library(), std::numeric_limits<std::int64_t>::min() + 5);
    // Here the clock minus a stamp such as kNow would fall below the smallest 64-bit value. The
    // call has to succeed; its entries are not checked.
    ASSERT_TRUE(early);
}

TEST(ListRemovedBooks, LocalRowWinsOverAccountItem) {
    TestLibrary lib;
    add_local(lib, "both", "Local title", 100, 'a', true);
    lib.add_sync_item("book", "both", account_fields("Account title", kNow, 'a'));
    // The account item alone would be listed, as its file is uploaded. The local row with the same
    // uuid still takes precedence, fails for its missing file, and so neither shows.
    add_local(lib, "both-failing", "Failing", 100, 'b', false);
    lib.add_sync_item("book", "both-failing", account_fields("Account", kNow, 'c'));
    auto list = list_removed_books(lib.library(), kNow);
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0], (RemovedBook{"both", "Local title", {"A. Writer"}, 100}));
}

TEST(ListRemovedBooks, NewestFirstThenTitleBytes) {
    TestLibrary lib;
    // Among equal times titles go by bytes: Zebra precedes apple because Z is 0x5A and a is 0x61,
    // and apple precedes apples as its prefix.
    add_local(lib, "1", "apples", 50, '1', true);
    add_local(lib, "2", "apple", 50, '2', true);
    add_local(lib, "3", "Zebra", 50, '3', true);
    add_local(lib, "4", "Old", 10, '4', true);
    lib.add_sync_item("book", "5", account_fields("Newest", 60'000, '5'));
    // 50'999 ms is cut to 50 seconds, so this item ties with local record 2 in both time and
    // title, and the local one comes first.
    lib.add_sync_item("book", "6", account_fields("apple", 50'999, '6'));
    // The clock is set low so that the account ages, 10'000 and 19'001 ms, stay within the window.
    auto list = list_removed_books(lib.library(), 70'000);
    ASSERT_TRUE(list) << list.error().message;
    EXPECT_EQ(uuids_of(*list), (std::vector<std::string>{"5", "3", "2", "6", "1", "4"}));
}

TEST(ListRemovedBooks, DamagedDataFailsTheWholeList) {
    struct Case {
        const char* name;
        void (*damage)(TestLibrary&);
        CoreError::Kind kind;
    };
    // In the second case the book text itself parses, and the failure comes later, when the
    // metadata string {} inside it is read. Text in removed_at is a wrong column type rather than
    // bad JSON, hence Db.
    const Case cases[] = {
        {"record book text", [](TestLibrary& l) { l.run("UPDATE removed_books SET book = '{'"); }, CoreError::Kind::Json},
        {"record metadata", [](TestLibrary& l) { l.run(R"(UPDATE removed_books SET book = '{"metadata":"{}","added_at":"t","starred":0,"status":"none"}')"); }, CoreError::Kind::Json},
        {"sync fields", [](TestLibrary& l) { l.add_sync_item("book", "x", "[]"); }, CoreError::Kind::Json},
        {"removed_at text", [](TestLibrary& l) { l.run("UPDATE removed_books SET removed_at = 'soon'"); }, CoreError::Kind::Db},
    };
    for (const auto& c : cases) {
        TestLibrary lib;
        // A good record is present before the damage, so the case with item x shows that one bad
        // entry costs the good one too.
        add_local(lib, "r", "R", 1, 'a', true);
        c.damage(lib);
        auto list = list_removed_books(lib.library(), kNow);
        ASSERT_FALSE(list) << c.name;
        EXPECT_EQ(list.error().kind, c.kind) << c.name;
    }
}

}  // namespace
}  // namespace lekta
