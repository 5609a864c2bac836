/*
 * Checks the listing of books: which ones a Filter keeps, in what order, with which files, and
 * what one unreadable row does to the whole. Tests fill a TestLibrary and compare what query_books
 * returns, mostly by title. One test holds those copies against the BookListing that
 * query_book_listing returns. The neighbouring queries for downloadable books and for the
 * downloads folder are covered at the end.
 */
#include "core/library/book_query.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "library_fixture.hpp"

namespace lekta {
namespace {

using testing::digest_of;
using testing::TestLibrary;
using testing::titled;

// Keeps the order of the books, so comparing titles checks the sequence as well as the selection.
std::vector<std::string> titles_of(const std::vector<Book>& books) {
    std::vector<std::string> titles;
    for (const auto& book : books) titles.push_back(book.metadata.title);
    return titles;
}

// Four books: Lantern (starred, reading, series Harbour, tag Sea), Émile (tag Travel), Plain
// (no series), and Second (starred, finished, series harbour).
struct FilterLibrary : TestLibrary {
    FilterLibrary() {
        Metadata lantern = titled("The Lantern", {"J. R. Marlow", "Ann Lee"});
        lantern.series = "Harbour";
        lantern.tags = {"Sea"};
        const auto l = add_book("l", lantern);
        run("UPDATE books SET starred = 1, status = 'reading' WHERE id = ?1", l);
        Metadata emile = titled("Voyages", {"Émile Varenne"});
        emile.tags = {"Travel", "Old Maps"};
        add_book("e", emile);
        add_book("p", titled("Plain"));
        // Author "marlow" and series "harbour" nearly repeat the first book's values on purpose.
        // They tell a match of the whole text from a match of a part, and show that case is
        // folded.
        Metadata second = titled("Second Light", {"marlow"});
        second.series = "harbour";
        const auto s = add_book("s", second);
        run("UPDATE books SET starred = 1, status = 'finished' WHERE id = ?1", s);
    }
};

TEST(QueryBooks, FilterTable) {
    FilterLibrary lib;
    struct Case {
        const char* name;
        Filter filter;
        std::vector<std::string> expected;
    };
    // Starts from a default Filter, so a case states just the fields it changes.
    auto with = [](auto set) {
        Filter f;
        set(f);
        return f;
    };
    // The order in which the books were added, which an unfiltered listing is expected to keep.
    const std::vector<std::string> all = {"The Lantern", "Voyages", "Plain", "Second Light"};
    // Author, series and tag must match the whole text with only ASCII letters folded: "MARLOW"
    // finds the author "marlow" but not "J. R. Marlow", and "émile" does not find "Émile". The
    // free query is looser. It lowers all of Unicode, splits at white space, U+3000 included, and
    // needs every word somewhere in title, author, series or tags. "LANTERN marl" matches through
    // title and author together, but "lanternj." fails because a word cannot run from one part
    // into the next.
    const Case cases[] = {
        {"empty filter", {}, all},
        {"starred only", with([](Filter& f) { f.starred_only = true; }), {"The Lantern", "Second Light"}},
        {"status", with([](Filter& f) { f.status = BookStatus::reading; }), {"The Lantern"}},
        {"status none", with([](Filter& f) { f.status = BookStatus::none; }), {"Voyages", "Plain"}},
        {"starred and status", with([](Filter& f) { f.starred_only = true; f.status = BookStatus::finished; }), {"Second Light"}},
        {"author folds ASCII", with([](Filter& f) { f.author = "MARLOW"; }), {"Second Light"}},
        {"author whole text", with([](Filter& f) { f.author = "j. r. MARLOW"; }), {"The Lantern"}},
        {"author trailing blank", with([](Filter& f) { f.author = "marlow "; }), {}},
        {"author non-ASCII letters do not fold", with([](Filter& f) { f.author = "émile varenne"; }), {}},
        {"author ASCII letters fold around them", with([](Filter& f) { f.author = "ÉMILE VARENNE"; }), {"Voyages"}},
        {"series", with([](Filter& f) { f.series = "HARBOUR"; }), {"The Lantern", "Second Light"}},
        {"series empty text keeps no series-less book", with([](Filter& f) { f.series = ""; }), {}},
        {"tag", with([](Filter& f) { f.tag = "old maps"; }), {"Voyages"}},
        {"query across title and author", with([](Filter& f) { f.query = "LANTERN marl"; }), {"The Lantern"}},
        {"query lowers all of Unicode", with([](Filter& f) { f.query = "ÉMILE"; }), {"Voyages"}},
        {"query in a tag", with([](Filter& f) { f.query = "maps"; }), {"Voyages"}},
        {"query in the series", with([](Filter& f) { f.query = "harb"; }), {"The Lantern", "Second Light"}},
        {"query of blanks", with([](Filter& f) { f.query = " \t\u3000 "; }), all},
        {"query word missing", with([](Filter& f) { f.query = "lantern zebra"; }), {}},
        {"query across parts is no word", with([](Filter& f) { f.query = "lanternj."; }), {}},
        {"query with white space runs", with([](Filter& f) { f.query = "  light\n\nsecond "; }), {"Second Light"}},
    };
    for (const auto& c : cases) {
        auto books = query_books(lib.library(), c.filter);
        ASSERT_TRUE(books) << c.name << ": " << books.error().message;
        EXPECT_EQ(titles_of(*books), c.expected) << c.name;
    }
}

TEST(QueryBooks, EmptyLibraryAndFilesPerBook) {
    TestLibrary empty;
    Filter query;
    query.query = "x";
    EXPECT_TRUE(query_books(empty.library(), {}).value().empty());
    EXPECT_TRUE(query_books(empty.library(), query).value().empty());

    TestLibrary lib;
    const auto a = lib.add_book("a", titled("A"));
    const auto b = lib.add_book("b", titled("B"));
    // The ids 7, 2 and 4 are mixed between the books, so a loader that walks books and files side
    // by side must still give each file to its owner. Book a gets 4 then 7, in id order and not
    // insertion order.
    lib.run("INSERT INTO files (id, book_id, format, protection, path, size, sha256) VALUES "
            "(7, ?1, 'epub', 'none', 'books/7', 1, 's7'), (2, ?2, 'pdf', 'none', '/abs/2', 1, 's2'), "
            "(4, ?1, 'txt', 'none', 'books/4', 1, 's4')", a, b);
    auto books = query_books(lib.library(), {});
    ASSERT_TRUE(books);
    ASSERT_EQ(books->size(), 2u);
    ASSERT_EQ((*books)[0].files.size(), 2u);
    EXPECT_EQ((*books)[0].files[0].id, 4);
    EXPECT_EQ((*books)[0].files[0].path, (lib.folder() / "books/4").string());
    EXPECT_EQ((*books)[0].files[1].id, 7);
    ASSERT_EQ((*books)[1].files.size(), 1u);
    EXPECT_EQ((*books)[1].files[0].path, "/abs/2");
}

// A listing large enough to be copied in parts: every book is there once, in order, equal to
// the book that the listing holds (files and all).
TEST(QueryBooks, CopiesOfALargeListingAreTheListingsBooks) {
    TestLibrary lib;
    // Well past the size from which copies are spread, and with 5 extra so that the count is not a
    // round multiple of it.
    const std::size_t count = BookListing::kCopiesSpreadFrom * 2 + 5;
    // One transaction for all the inserts; otherwise SQLite would commit each statement by itself,
    // which is slow for this many rows.
    lib.exec("BEGIN");
    for (std::size_t i = 0; i < count; ++i) {
        // Author, description and file vary with the index, so a copy that mixes parts of two
        // books compares unequal.
        Metadata metadata = titled("Book " + std::to_string(i), {"Author " + std::to_string(i % 7)});
        metadata.description = std::string(40, static_cast<char>('a' + i % 26));
        const auto id = lib.add_book("u" + std::to_string(i), metadata);
        lib.add_file(id, "books/" + std::to_string(i) + ".epub", "s" + std::to_string(i));
    }
    lib.exec("COMMIT");
    auto listing = query_book_listing(lib.library(), {});
    ASSERT_TRUE(listing);
    auto books = query_books(lib.library(), {});
    ASSERT_TRUE(books);
    ASSERT_EQ(books->size(), count);
    ASSERT_EQ(listing->books().size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        // The listing hands out pointers to its books, so they are dereferenced to compare
        // contents and not addresses.
        ASSERT_EQ((*books)[i], *listing->books()[i]) << i;
        ASSERT_EQ((*books)[i].metadata.title, "Book " + std::to_string(i));
    }
}

TEST(QueryBooks, OneBadRowFailsTheListing) {
    TestLibrary lib;
    lib.add_book("a", titled("A"));
    // The title key appears twice. Many JSON readers would quietly keep the last one; here it is
    // an error, and it fails the whole listing even though the row of "A" is sound.
    lib.add_book_text("b", R"({"title":"B","title":"C","authors":[],"identifiers":[],"tags":[]})");
    auto books = query_books(lib.library(), {});
    ASSERT_FALSE(books);
    EXPECT_EQ(books.error().kind, CoreError::Kind::Json);
    EXPECT_NE(books.error().message.find("duplicate field `title`"), std::string::npos);
}

TEST(DownloadableBookIds, BooksWithoutFilesAndWithAReadyAccountFile) {
    TestLibrary lib;
    const std::string a = digest_of('a');
    // The file's value is an empty object, since what makes a book downloadable is a file entry
    // whose "u:" field is true.
    const std::string ready = R"({"f:)" + a + R"(":[{},1],"u:)" + a + R"(":[true,1]})";
    const auto local = lib.add_book("local", titled("Local"));
    lib.add_file(local, "books/x", digest_of('f'));
    // The record is as ready as the remote book's, so the local file alone keeps this book out of
    // the answer.
    lib.add_sync_item("book", "local", ready);
    const auto remote = lib.add_book("remote", titled("Remote"));
    lib.add_sync_item("book", "remote", ready);
    lib.add_book("waiting", titled("Waiting"));
    // Known to the account but not ready, so it is left out, like the next book, which has no
    // record at all.
    lib.add_sync_item("book", "waiting", R"({"f:)" + a + R"(":[{},1],"u:)" + a + R"(":[false,1]})");
    lib.add_book("unknown", titled("Unknown"));
    const auto second = lib.add_book("second", titled("Second"));
    lib.add_sync_item("book", "second", ready);

    auto ids = downloadable_book_ids(lib.library());
    ASSERT_TRUE(ids) << ids.error().message;
    EXPECT_EQ(*ids, (std::vector<std::int64_t>{remote, second}));
}

TEST(DownloadsFolder, CreatedOnceAndAnsweredAfter) {
    TestLibrary lib;
    const auto expected = lib.folder() / "downloads";
    EXPECT_EQ(downloads_folder(lib.library()).value(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    // The folder now exists, and that must not turn the second call into an error.
    EXPECT_EQ(downloads_folder(lib.library()).value(), expected);

    TestLibrary blocked;
    blocked.write_file("downloads");  // a file where the folder belongs
    auto refused = downloads_folder(blocked.library());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreError::Kind::Io);
}

}  // namespace
}  // namespace lekta
