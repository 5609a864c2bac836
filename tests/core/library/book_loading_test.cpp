/*
 * Checks how a book row becomes a Book: lenient and strict columns, local files, stored paths,
 * covers, and the account files offered when nothing is local. Tests build a TestLibrary, often
 * damage its rows with raw SQL, then call load_book and look at the result. The helpers beneath
 * it, resolve_stored_path and remote_files_from_fields, are also tested directly, as is
 * read_book_metadata. Each library is fresh, so rows never leak from one table case to the next.
 */
#include "core/library/book_loading.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "library_fixture.hpp"

namespace lekta {
namespace {

using testing::digest_of;
using testing::TestLibrary;
using testing::titled;

TEST(LoadBook, MissingIdAndBareBook) {
    TestLibrary lib;
    // The answer has two layers: the outer result says whether the read worked, the inner optional
    // whether the book exists. An unknown id is therefore a success holding nothing, not an error.
    auto missing = load_book(lib.library(), 42);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);

    const auto id = lib.add_book("u1", titled("Bare"));
    auto book = load_book(lib.library(), id);
    ASSERT_TRUE(book && *book);
    EXPECT_EQ((*book)->id, id);
    EXPECT_EQ((*book)->uuid, "u1");
    EXPECT_EQ((*book)->metadata.title, "Bare");
    EXPECT_EQ((*book)->added_at, "2024-01-02 03:04:05");
    EXPECT_FALSE((*book)->starred);
    EXPECT_EQ((*book)->status, BookStatus::none);
    EXPECT_FALSE((*book)->rating);
    EXPECT_FALSE((*book)->cover_path);
    EXPECT_FALSE((*book)->position);
    EXPECT_TRUE((*book)->files.empty());
    EXPECT_TRUE((*book)->elsewhere.empty());
}

TEST(LoadBook, ColumnsAreReadLeniently) {
    struct Case {
        const char* set;
        void (*check)(const Book&);
    };
    // Odd values are bent to something usable and do not fail the load. Ratings are clamped, so 9
    // becomes 5 and -2 becomes 0, and a stored 0 stays a rating of 0, unlike no rating. Status
    // names are case-sensitive, with 'read' accepted as finished. A position with an offset of -1
    // is dropped whole, not clamped.
    const Case cases[] = {
        {"rating = 9", [](const Book& b) { EXPECT_EQ(b.rating, 5); }},
        {"rating = -2", [](const Book& b) { EXPECT_EQ(b.rating, 0); }},
        {"rating = 0", [](const Book& b) { EXPECT_EQ(b.rating, 0); }},
        {"starred = 7", [](const Book& b) { EXPECT_TRUE(b.starred); }},
        {"status = 'Reading'", [](const Book& b) { EXPECT_EQ(b.status, BookStatus::none); }},
        {"status = 'read'", [](const Book& b) { EXPECT_EQ(b.status, BookStatus::finished); }},
        {"position = '{\"chapter\":\"c.xhtml\",\"offset\":12,\"progress\":0.5}'",
         [](const Book& b) { EXPECT_EQ(b.position, (ReadingPosition{"c.xhtml", 12, 0.5})); }},
        {"position = '{\"chapter\":\"c.xhtml\",\"offset\":-1,\"progress\":0.5}'",
         [](const Book& b) { EXPECT_FALSE(b.position); }},
        {"position = 'garbage'", [](const Book& b) { EXPECT_FALSE(b.position); }},
    };
    for (const auto& c : cases) {
        TestLibrary lib;
        const auto id = lib.add_book("u", titled("T"));
        // The UPDATE has no WHERE clause, which works because the library holds just this one
        // book.
        lib.exec(std::string("UPDATE books SET ") + c.set);
        auto book = load_book(lib.library(), id);
        ASSERT_TRUE(book && *book) << c.set;
        SCOPED_TRACE(c.set);
        c.check(**book);
    }
}

TEST(LoadBook, FailuresOfTheRead) {
    struct Case {
        const char* name;
        const char* sql;
        CoreError::Kind kind;
        const char* in_message;
    };
    // The limit of that leniency: a value of the wrong storage type, or metadata lacking its
    // title, fails the load. SQLite keeps text such as 'five' as text when it cannot turn it into
    // a number, so these rows can exist.
    const Case cases[] = {
        {"metadata without title", "UPDATE books SET metadata = '{\"authors\":[],\"identifiers\":[],\"tags\":[]}'",
         CoreError::Kind::Json, "missing field `title`"},
        {"rating stored as text", "UPDATE books SET rating = 'five'", CoreError::Kind::Db, ""},
        {"file size stored as text",
         "INSERT INTO files (book_id, format, protection, path, size, sha256) SELECT id, 'epub', 'none', 'p', 'big', 'x' FROM books",
         CoreError::Kind::Db, ""},
    };
    for (const auto& c : cases) {
        TestLibrary lib;
        const auto id = lib.add_book("u", titled("T"));
        lib.exec(c.sql);
        auto book = load_book(lib.library(), id);
        ASSERT_FALSE(book) << c.name;
        EXPECT_EQ(book.error().kind, c.kind) << c.name;
        // An empty in_message is found at position 0 of any text, so the Db cases check the kind
        // alone.
        EXPECT_NE(book.error().message.find(c.in_message), std::string::npos) << c.name << ": " << book.error().message;
    }
}

TEST(LoadBook, FilesInIdOrderWithResolvedPaths) {
    TestLibrary lib;
    const auto id = lib.add_book("u", titled("T"));
    const auto other = lib.add_book("v", titled("Other"));
    // The rows go in with ids 9, 3 and 5, and 5 belongs to the other book. The expected order 3, 9
    // therefore shows sorting by id and filtering by book. 'EPUB' and 'odd' are not known names,
    // so they load as unknown, even with a path ending in .pdf.
    lib.run("INSERT INTO files (id, book_id, format, protection, path, size, sha256) VALUES "
            "(9, ?1, 'EPUB', 'drm', '/abs/x.pdf', 5, 'a'), (3, ?1, 'pdf', 'odd', ?2, 7, 'b'), (5, ?3, 'txt', 'none', 'y', 1, 'c')",
            id, "books/ab/" + digest_of('a') + ".pdf", other);
    auto book = load_book(lib.library(), id);
    ASSERT_TRUE(book && *book);
    const auto& files = (*book)->files;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], (BookFile{3, lib.folder().string() + "/books/ab/" + digest_of('a') + ".pdf", 7, "b",
                                  Format::pdf, Protection::unknown}));
    EXPECT_EQ(files[1], (BookFile{9, "/abs/x.pdf", 5, "a", Format::unknown, Protection::drm}));
}

TEST(ResolveStoredPath, JoinsRelativeTextsOnly) {
    Library library{std::filesystem::path("/lib"), Database::open(":memory:").value(), nullptr};
    EXPECT_EQ(resolve_stored_path(library, "books/a.epub"), "/lib/books/a.epub");
    EXPECT_EQ(resolve_stored_path(library, "/elsewhere/a.epub"), "/elsewhere/a.epub");
    // The join works on the text alone: dot segments are kept, and no file needs to exist.
    EXPECT_EQ(resolve_stored_path(library, "../x/./y"), "/lib/../x/./y");
    EXPECT_EQ(resolve_stored_path(library, ""), "/lib/");
    // A folder that already ends in a slash gets no second one.
    library.folder = "/lib/";
    EXPECT_EQ(resolve_stored_path(library, "a"), "/lib/a");
    // The byte 0xFF is not valid UTF-8 and comes out as the replacement character U+FFFD, which is
    // EF BF BD.
    EXPECT_EQ(resolve_stored_path(library, "b\xff"), "/lib/b\xEF\xBF\xBD");
}

TEST(LoadBook, HashNamedCoverShowsOnlyOnceItsFileExists) {
    struct Case {
        std::string stored;
        bool create;
        bool shown;
    };
    const std::string hex = digest_of('c');
    const std::string upper(64, 'C');
    // A cover whose stem is a lower-case digest is hidden until its file exists. Any other name is
    // shown unchecked, so those cases expect a path although no file was written.
    const Case cases[] = {
        {"covers/" + hex + ".jpg", false, false},
        {"covers/" + hex + ".jpg", true, true},
        {"covers/" + hex, false, false},                     // no extension: the stem is the name
        {"covers/u1-0123456789ab.jpg", false, true},         // uuid-named: never checked
        {"covers/" + upper + ".jpg", false, true},           // upper case: not a digest name
        {"covers/" + hex.substr(1) + ".jpg", false, true},   // 63 digits
        {"covers/." + hex, false, true},                     // the leading point belongs to the stem
    };
    for (const auto& c : cases) {
        TestLibrary lib;
        const auto id = lib.add_book("u1", titled("T"));
        lib.run("UPDATE books SET cover_path = ?1", c.stored);
        if (c.create) lib.write_file(c.stored);
        auto book = load_book(lib.library(), id);
        ASSERT_TRUE(book && *book);
        if (c.shown) EXPECT_EQ((*book)->cover_path, (lib.folder() / c.stored).string()) << c.stored;
        else EXPECT_FALSE((*book)->cover_path) << c.stored;
    }

    // A folder of the digest name is no cover file.
    TestLibrary lib;
    const auto id = lib.add_book("u1", titled("T"));
    lib.run("UPDATE books SET cover_path = ?1", "covers/" + hex + ".png");
    std::filesystem::create_directories(lib.folder() / "covers" / (hex + ".png"));
    EXPECT_FALSE(load_book(lib.library(), id).value()->cover_path);
}

TEST(RemoteFiles, FromAccountFields) {
    const std::string a = digest_of('a');
    const std::string b = digest_of('b');
    const std::string c = digest_of('c');
    // Each account field is a pair of value and stamp. "f:" plus a digest describes a file, and
    // "u:" plus the same digest says whether it is ready. Names with an upper-case or a 63-digit
    // digest are skipped, as are other fields such as the title.
    auto fields = parse_sync_fields(R"({
        "f:)" + b + R"(": [{"ext":"tar.gz","format":"pdf","protection":"drm","size":-4}, 1],
        "f:)" + a + R"(": [{"ext":"EPUB","format":"epub","protection":"none","size":1234}, 1],
        "u:)" + a + R"(": [true, 1],
        "u:)" + b + R"(": [1, 1],
        "f:)" + c + R"(": [null, 1],
        "f:)" + std::string(64, 'A') + R"(": [{}, 1],
        "f:)" + a.substr(1) + R"(": [{}, 1],
        "title": ["x", 1]
    })");
    ASSERT_TRUE(fields) << fields.error().message;
    const auto files = remote_files_from_fields(*fields);
    ASSERT_EQ(files.size(), 3u);
    // The record lists b before a, but the answer is ordered by digest.
    EXPECT_EQ(files[0], (RemoteFile{a, "EPUB", Format::epub, Protection::none, 1234, true}));
    // An extension with a point inside falls back to "bin", a negative size to 0. The "u:" value
    // here is the number 1, which does not count as true.
    EXPECT_EQ(files[1], (RemoteFile{b, "bin", Format::pdf, Protection::drm, 0, false}));
    // A null value still yields a file, filled with defaults, because the digest in the field's
    // name is enough to identify it.
    EXPECT_EQ(files[2], (RemoteFile{c, "bin", Format::unknown, Protection::unknown, 0, false}));

    struct Case {
        const char* value;
        RemoteFile expected;
    };
    // An extension of eight characters is kept and one of nine becomes "bin". The largest unsigned
    // 64-bit size survives, while 2.0 is not taken as an integer and gives 0. Format and
    // protection names are case-sensitive. A value that is not an object gives the same defaults
    // as an empty one.
    const Case cases[] = {
        {R"({"ext":"abcdefghi"})", {a, "bin"}},
        {R"({"ext":"abcdefgh","size":18446744073709551615})", {a, "abcdefgh", Format::unknown, Protection::unknown, 18446744073709551615u}},
        {R"({"size":2.0,"format":"EPUB","protection":"DRM"})", {a, "bin"}},
        {R"({"ext":7,"format":3})", {a, "bin"}},
        {R"("epub")", {a, "bin"}},
        {R"([1,2])", {a, "bin"}},
    };
    for (const auto& c : cases) {
        // The ready field holds the text "true", not the boolean, so each expected file stays not
        // ready.
        auto one = parse_sync_fields(R"({"f:)" + a + R"(":[)" + c.value + R"(,1],"u:)" + a + R"(":["true",1]})");
        ASSERT_TRUE(one) << c.value;
        EXPECT_EQ(remote_files_from_fields(*one), std::vector<RemoteFile>{c.expected}) << c.value;
    }
}

TEST(LoadBook, AccountFilesOnlyForBooksWithoutLocalFiles) {
    const std::string a = digest_of('a');
    const std::string b = digest_of('b');
    const std::string record = R"({"f:)" + b + R"(":[{"ext":"pdf"},1],"f:)" + a + R"(":[{"ext":"epub"},1],"u:)" + a + R"(":[true,2]})";

    TestLibrary lib;
    const auto bare = lib.add_book("bare", titled("Bare"));
    const auto local = lib.add_book("local", titled("Local"));
    lib.add_file(local, "books/x.epub", digest_of('f'));
    lib.add_sync_item("book", "bare", record);
    // This text would fail the load if it were parsed, so a successful load proves that it was
    // left alone.
    lib.add_sync_item("book", "local", "not even json");
    // It shares its key with the bare book, so the lookup has to match the kind as well as the
    // key.
    lib.add_sync_item("collection", "bare", "not json either");

    auto remote = load_book(lib.library(), bare);
    ASSERT_TRUE(remote) << remote.error().message;
    const auto& elsewhere = (*remote)->elsewhere;
    ASSERT_EQ(elsewhere.size(), 2u);
    EXPECT_EQ(elsewhere[0].sha256, a);
    EXPECT_TRUE(elsewhere[0].ready);
    EXPECT_EQ(elsewhere[1].sha256, b);
    EXPECT_FALSE(elsewhere[1].ready);

    // The damaged record of a book with a local file is never read.
    auto with_file = load_book(lib.library(), local);
    ASSERT_TRUE(with_file) << with_file.error().message;
    EXPECT_TRUE((*with_file)->elsewhere.empty());

    // Valid JSON, but an array where an object of fields is needed. With no local file to go by,
    // the book depends on this record, so the load fails.
    lib.run("UPDATE sync_items SET fields = '[1,2]' WHERE kind = 'book' AND key = 'bare'");
    auto damaged = load_book(lib.library(), bare);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().kind, CoreError::Kind::Json);
}

TEST(ReadBookMetadata, TextUnparsedOrNoRowError) {
    TestLibrary lib;
    const auto id = lib.add_book_text("u", "{not json");
    // The stored text comes back as it is, so broken JSON is no error here. A missing row is one,
    // unlike in load_book, which answers with an empty optional.
    EXPECT_EQ(read_book_metadata(lib.library(), id).value(), "{not json");
    auto missing = read_book_metadata(lib.library(), id + 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, CoreError::Kind::Db);
}

}  // namespace
}  // namespace lekta
