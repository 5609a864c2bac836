#include "core/library/kept_listing.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/library/book_query.hpp"
#include "library_fixture.hpp"

namespace lekta {
namespace {

using testing::TestLibrary;
using testing::titled;

std::vector<Book> listed(Library& library) {
    auto books = query_books(library, Filter{});
    if (!books) throw std::runtime_error(books.error().message);
    return std::move(*books);
}

// The same library listed with nothing kept from before.
std::vector<Book> listed_afresh(Library& library) {
    library.kept_listing.reset();
    return listed(library);
}

TEST(KeptListing, AnUnchangedLibraryIsListedFromWhatWasKept) {
    TestLibrary lib;
    lib.add_book("a", titled("Alpha"));
    auto first = current_listing(lib.library());
    auto second = current_listing(lib.library());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->get(), second->get());
}

// Every way the database can change is seen by the next listing, which then equals a listing
// built with nothing kept.
TEST(KeptListing, EveryChangeShowsInTheNextListing) {
    struct Case {
        const char* name;
        std::function<void(TestLibrary&)> change;
        std::function<void(const std::vector<Book>&)> check;
    };
    const Case cases[] = {
        {"a row changed through this connection",
         [](TestLibrary& lib) { lib.run("UPDATE books SET starred = 1 WHERE uuid = 'b'"); },
         [](const std::vector<Book>& books) { EXPECT_TRUE(books[1].starred); }},
        {"a title changed through this connection",
         [](TestLibrary& lib) { lib.run("UPDATE books SET metadata = ?1 WHERE uuid = 'b'", metadata_to_json(titled("Beta 2"))); },
         [](const std::vector<Book>& books) { EXPECT_EQ(books[1].metadata.title, "Beta 2"); }},
        {"a book added by another connection",
         [](TestLibrary& lib) {
             auto other = Database::open(lib.folder() / kDatabaseFileName);
             ASSERT_TRUE(other);
             ASSERT_TRUE(other->execute("INSERT INTO books (uuid, metadata) VALUES ('c', ?1)", metadata_to_json(titled("Gamma"))));
         },
         [](const std::vector<Book>& books) { ASSERT_EQ(books.size(), 3u); EXPECT_EQ(books[2].metadata.title, "Gamma"); }},
        {"a file removed by another connection",
         [](TestLibrary& lib) {
             auto other = Database::open(lib.folder() / kDatabaseFileName);
             ASSERT_TRUE(other);
             ASSERT_TRUE(other->execute("DELETE FROM files"));
         },
         [](const std::vector<Book>& books) { EXPECT_TRUE(books[0].files.empty()); }},
        {"an account record written for a book without files",
         [](TestLibrary& lib) {
             lib.run("DELETE FROM files");
             lib.add_sync_item("book", "a", R"({"f:)" + std::string(64, 'a') + R"(":[{"format":"epub"},1]})");
         },
         [](const std::vector<Book>& books) { EXPECT_EQ(books[0].elsewhere.size(), 1u); }},
    };
    for (const auto& c : cases) {
        TestLibrary lib;
        const auto a = lib.add_book("a", titled("Alpha"));
        lib.add_book("b", titled("Beta"));
        lib.add_file(a, "books/a.epub", std::string(64, '1'));
        listed(lib.library());
        c.change(lib);
        const auto books = listed(lib.library());
        c.check(books);
        EXPECT_EQ(books, listed_afresh(lib.library())) << c.name;
    }
}

// Books of a listing that a caller still holds stay whole while the next listing is built from
// it, and a listing built from one that no caller holds equals one built afresh, twice over.
TEST(KeptListing, ABuildTakesFromTheLastListingOnlyWhatNoCallerHolds) {
    TestLibrary lib;
    Metadata full = titled("Alpha");
    full.authors = {"Ann Author"};
    full.tags = {"sea"};
    full.description = "A description long enough to live outside the string itself.";
    lib.add_book("a", full);
    lib.add_book("b", titled("Beta"));
    auto held = query_book_listing(lib.library(), Filter{});
    ASSERT_TRUE(held);
    const std::vector<Book> before = held->copies();

    lib.run("UPDATE books SET starred = 1 WHERE uuid = 'b'");
    const auto after_one = listed(lib.library());
    EXPECT_EQ(held->copies(), before);
    EXPECT_EQ(after_one[0].metadata, full);

    lib.run("UPDATE books SET starred = 0 WHERE uuid = 'b'");
    const auto after_two = listed(lib.library());
    lib.run("UPDATE books SET rating = 4 WHERE uuid = 'a'");
    const auto after_three = listed(lib.library());
    EXPECT_EQ(after_three, listed_afresh(lib.library()));
    EXPECT_EQ(after_three[0].metadata, full);
}

TEST(KeptListing, ARolledBackChangeIsNotListedAfterTheRollback) {
    TestLibrary lib;
    lib.add_book("a", titled("Alpha"));
    lib.exec("BEGIN");
    lib.run("UPDATE books SET starred = 1");
    EXPECT_TRUE(listed(lib.library()).front().starred);
    lib.exec("ROLLBACK");
    EXPECT_FALSE(listed(lib.library()).front().starred);
}

TEST(KeptListing, ADamagedAccountRecordFailsOnlyTheListingsThatShowItsBook) {
    TestLibrary lib;
    lib.add_book("a", titled("Alpha"));
    lib.add_book("b", titled("Beta"));
    lib.add_sync_item("book", "a", "[1,2]");
    Filter beta;
    beta.query = "beta";
    for (int round = 0; round < 2; ++round) {
        auto all = query_books(lib.library(), Filter{});
        ASSERT_FALSE(all);
        EXPECT_EQ(all.error().kind, CoreError::Kind::Json);
        auto only_beta = query_books(lib.library(), beta);
        ASSERT_TRUE(only_beta) << only_beta.error().message;
        EXPECT_EQ(only_beta->size(), 1u);
    }
}

TEST(KeptListing, ACoverNamedByItsDigestShowsOnceItsFileArrives) {
    TestLibrary lib;
    const auto id = lib.add_book("a", titled("Alpha"));
    const std::string cover = "covers/" + std::string(64, 'c') + ".jpg";
    lib.run("UPDATE books SET cover_path = ?1 WHERE id = ?2", cover, id);
    EXPECT_FALSE(listed(lib.library()).front().cover_path);
    lib.write_file(cover);
    EXPECT_EQ(listed(lib.library()).front().cover_path, (lib.folder() / cover).string());
    std::filesystem::remove(lib.folder() / cover);
    EXPECT_FALSE(listed(lib.library()).front().cover_path);
}

}  // namespace
}  // namespace lekta
