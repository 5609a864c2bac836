/*
 * Checks that counting books by author, series and tag gives one answer whether it is taken from
 * the stored metadata texts or from the library's kept listing. The first test steers that shared
 * listing step by step: it drops it, has current_listing build it, then changes a row so that it
 * is out of date. A text that does not read must fail the count with the same message as
 * query_books.
 */
#include "core/library/facet_counts.hpp"

#include <gtest/gtest.h>

#include "core/library/book_query.hpp"
#include "core/library/kept_listing.hpp"
#include "library_fixture.hpp"

namespace lekta {
namespace {

using testing::TestLibrary;
using testing::titled;

// The title is the same for every book, since it plays no part in the counts.
Metadata book(std::vector<std::string> authors, std::optional<std::string> series, std::vector<std::string> tags) {
    Metadata m = titled("T");
    m.authors = std::move(authors);
    m.series = std::move(series);
    m.tags = std::move(tags);
    return m;
}

// Throws on failure, so a failed count ends the test with its message instead of being compared.
FacetCounts counted(Library& library) {
    auto counts = count_facets(library);
    if (!counts) throw std::runtime_error(counts.error().message);
    return std::move(*counts);
}

// Counted from the stored texts, from a kept listing, and from the texts again once the kept
// listing is out of date: the same counts each time.
TEST(CountFacets, CountsTheSameFromTextsAndFromTheKeptListing) {
    TestLibrary lib;
    lib.add_book("a", book({"Ann", "Bo"}, "Saga", {"sea"}));
    lib.add_book("b", book({"Ann"}, std::nullopt, {"sea", "war"}));
    lib.add_book("c", book({}, "", {}));
    // The array form, which only the strict reader takes.
    lib.add_book_text("d", R"(["T",["Bo"],null,null,null,[],"Saga",2,["war"],null])");
    // Bo is counted in books a and d. The empty series of c has an entry of its own, while b, with
    // no series at all, adds nothing to the series counts.
    const FacetCounts expected{{{"Ann", 2}, {"Bo", 2}}, {{"", 1}, {"Saga", 2}}, {{"sea", 2}, {"war", 2}}};

    // With no listing kept, the first count has to read the texts.
    lib.library().kept_listing.reset();
    EXPECT_EQ(counted(lib.library()), expected);
    ASSERT_TRUE(current_listing(lib.library()));
    EXPECT_EQ(counted(lib.library()), expected);

    lib.run("UPDATE books SET metadata = ?1 WHERE uuid = 'c'", metadata_to_json(book({"Cy"}, std::nullopt, {"sea"})));
    // Book c trades its empty series for none, so the "" entry goes; its new tag raises sea from 2
    // to 3.
    const FacetCounts changed{{{"Ann", 2}, {"Bo", 2}, {"Cy", 1}}, {{"Saga", 2}}, {{"sea", 3}, {"war", 2}}};
    EXPECT_EQ(counted(lib.library()), changed);
}

TEST(CountFacets, ATextThatDoesNotReadFailsAsTheListingDoes) {
    TestLibrary lib;
    lib.add_book("a", titled("A"));
    // The title key appears twice, which the reader refuses.
    lib.add_book_text("b", R"({"title":"B","title":"C","authors":[],"identifiers":[],"tags":[]})");
    auto counts = count_facets(lib.library());
    auto listing = query_books(lib.library(), {});
    ASSERT_FALSE(counts);
    ASSERT_FALSE(listing);
    EXPECT_EQ(counts.error().kind, CoreError::Kind::Json);
    EXPECT_EQ(counts.error().message, listing.error().message);
}

}  // namespace
}  // namespace lekta
