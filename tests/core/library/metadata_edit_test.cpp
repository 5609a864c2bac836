/*
 * Checks how edited book data is tidied, validated and stored. The first tests call
 * clean_name_list and normalize_metadata on values in memory, with tables of accepted and refused
 * input. The later ones go through save_metadata, save_rating and update_book_field on a temporary
 * library and read the result back, both as a loaded book and as raw column text. Refusals are
 * compared by their display text or error kind, and a refused metadata edit must leave the stored
 * text unchanged.
 */
#include "core/library/metadata_edit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/library/book_loading.hpp"
#include "library_fixture.hpp"

namespace lekta {
namespace {

using testing::TestLibrary;
using testing::titled;

// The first spelling of a name wins and order is kept; later repeats are dropped after trimming
// and ignoring case.
TEST(CleanNameList, TrimsDropsEmptiesAndUnicodeCaseRepeats) {
    EXPECT_EQ(clean_name_list({"Ada Brook", "  ada brook\t", "", " ", "Ben Brook"}),
              (std::vector<std::string>{"Ada Brook", "Ben Brook"}));
    // Case is ignored beyond ASCII, so "émile" repeats "ÉMILE". The sharp s is not expanded to
    // "ss", so "Straße" and "STRASSE" stay two names.
    EXPECT_EQ(clean_name_list({"ÉMILE", "émile", "Straße", "STRASSE"}),
              (std::vector<std::string>{"ÉMILE", "Straße", "STRASSE"}));
    EXPECT_TRUE(clean_name_list({}).empty());
}

TEST(NormalizeMetadata, AcceptedValuesAreTidied) {
    // The title starts with a no-break space, which has to be trimmed like an ordinary one.
    Metadata m = titled("\u00a0 Dune  ", {"Frank Herbert", "frank herbert "});
    // An optional text that is blank after trimming becomes unset instead of an empty string.
    m.language = "  ";
    m.publisher = " Chilton ";
    m.description = "";
    m.series = " Dune ";
    // Negative zero passes the position check that refuses -1.0.
    m.series_index = -0.0;
    m.tags = {"SF", " sf", "Classic"};
    m.identifiers = {" isbn:1 ", ""};
    m.published = " 1965-08 ";
    ASSERT_TRUE(normalize_metadata(m));
    EXPECT_EQ(m.title, "Dune");
    EXPECT_EQ(m.authors, (std::vector<std::string>{"Frank Herbert"}));
    EXPECT_FALSE(m.language);
    EXPECT_EQ(m.publisher, "Chilton");
    EXPECT_FALSE(m.description);
    EXPECT_EQ(m.series, "Dune");
    EXPECT_EQ(m.series_index, 0.0);
    EXPECT_EQ(m.tags, (std::vector<std::string>{"SF", "Classic"}));
    // Identifiers are left exactly as given, including padding and empty entries, unlike tags and
    // authors.
    EXPECT_EQ(m.identifiers, (std::vector<std::string>{" isbn:1 ", ""}));
    EXPECT_EQ(m.published, "1965-08");
}

// Each row gives one input and the exact message expected, or none when the value is accepted.
TEST(NormalizeMetadata, ChecksTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::string title;
        std::optional<std::string> series;
        std::optional<double> index;
        std::optional<std::string> published;
        std::optional<std::string_view> error;  // none: accepted
    };
    // The row with a NaN index and a blank series shows the order of the steps: the position is
    // checked before a blank series discards it. Dates are accepted as a year, a year and month or
    // a full date with two-digit parts, and a blank date counts as unset.
    const Case cases[] = {
        {"blank title", " \t ", "S", 1.0, std::nullopt, kEmptyTitleText},
        {"negative index", "T", "S", -1.0, std::nullopt, kSeriesPositionText},
        {"NaN index", "T", "S", nan, std::nullopt, kSeriesPositionText},
        {"infinite index", "T", "S", inf, std::nullopt, kSeriesPositionText},
        {"NaN index with blank series", "T", " ", nan, std::nullopt, kSeriesPositionText},
        {"index 2.5", "T", "S", 2.5, std::nullopt, std::nullopt},
        {"index 0", "T", "S", 0.0, std::nullopt, std::nullopt},
        {"year", "T", std::nullopt, std::nullopt, "1965", std::nullopt},
        {"full date", "T", std::nullopt, std::nullopt, "1965-08-01", std::nullopt},
        {"single-digit month", "T", std::nullopt, std::nullopt, "1965-8", kPublishedText},
        {"month 13", "T", std::nullopt, std::nullopt, "1965-13", kPublishedText},
        {"year below 1000", "T", std::nullopt, std::nullopt, "0999", kPublishedText},
        {"time after the date", "T", std::nullopt, std::nullopt, "1965-08-01T10:00", kPublishedText},
        {"words", "T", std::nullopt, std::nullopt, "August 1965", kPublishedText},
        {"empty date", "T", std::nullopt, std::nullopt, "  ", std::nullopt},
    };
    for (const auto& c : cases) {
        Metadata m = titled(c.title);
        m.series = c.series;
        m.series_index = c.index;
        m.published = c.published;
        auto result = normalize_metadata(m);
        if (!c.error) {
            EXPECT_TRUE(result) << c.name << ": " << result.error().message;
            // An accepted row has no error to compare, so the checks below are skipped.
            continue;
        }
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(core_error_display(result.error()), *c.error) << c.name;
    }

    // A position means nothing without a series, so a blank series clears both, even though 3.0 is
    // a valid position.
    Metadata dropped = titled("T");
    dropped.series = " ";
    dropped.series_index = 3.0;
    ASSERT_TRUE(normalize_metadata(dropped));
    EXPECT_FALSE(dropped.series);
    EXPECT_FALSE(dropped.series_index);
}

TEST(SaveMetadata, AppliesPatchNormalisesAndStores) {
    TestLibrary lib;
    Metadata stored = titled("Old  ", {"A"});
    stored.tags = {"Sf"};
    stored.language = "en";
    const auto id = lib.add_book("u", stored);
    // The rating lives in its own column, so a metadata edit has to leave it alone.
    lib.run("UPDATE books SET rating = 4 WHERE id = ?1", id);

    MetadataPatch patch;
    patch.title = " New ";
    patch.series = "S";
    patch.series_index = 2.0;
    // Tags are added to the stored ones. "SF" and "sf" repeat the stored "Sf", and "space "
    // repeats "Space" once trimmed, which leaves "Sf" and "Space".
    patch.add_tags = {"SF", "sf", "Space", "space "};
    auto book = save_metadata(lib.library(), id, patch);
    ASSERT_TRUE(book) << book.error().message;
    EXPECT_EQ(book->metadata.title, "New");
    EXPECT_EQ(book->metadata.language, "en");
    EXPECT_EQ(book->metadata.tags, (std::vector<std::string>{"Sf", "Space"}));
    EXPECT_EQ(book->rating, 4);
    EXPECT_EQ(load_book(lib.library(), id).value()->metadata, book->metadata);
    // Pins the exact stored text: the field order, unset fields written as null, and the position
    // written as 2.0.
    EXPECT_EQ(lib.text_of("SELECT metadata FROM books"),
              R"({"title":"New","authors":["A"],"language":"en","publisher":null,"description":null,)"
              R"("identifiers":[],"series":"S","series_index":2.0,"tags":["Sf","Space"],"published":null})");

    // A patch that leaves everything out still rewrites the stored text in its tidy form.
    lib.run("UPDATE books SET metadata = ?1", metadata_to_json(titled("Trailing  ")));
    ASSERT_TRUE(save_metadata(lib.library(), id, {}));
    EXPECT_EQ(load_book(lib.library(), id).value()->metadata.title, "Trailing");

    // A failed edit stores nothing.
    const std::string before = lib.text_of("SELECT metadata FROM books");
    // The new title is valid by itself, so the comparison below would show a title stored before
    // the date was refused.
    MetadataPatch bad;
    bad.title = "Fine";
    bad.published = "1965-13";
    auto refused = save_metadata(lib.library(), id, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(core_error_display(refused.error()), kPublishedText);
    EXPECT_EQ(lib.text_of("SELECT metadata FROM books"), before);

    // The library holds a single book, so the next id is unused.
    auto missing = save_metadata(lib.library(), id + 1, patch);
    ASSERT_FALSE(missing);
    EXPECT_EQ(core_error_display(missing.error()), "not found: book " + std::to_string(id + 1));
}

TEST(SaveRating, RangeClearAndMissingBook) {
    TestLibrary lib;
    const auto id = lib.add_book("u", titled("T"));
    // 0 and 6 are refused, as is 255, the largest value the type can hold.
    for (std::uint8_t bad : {0, 6, 255}) {
        auto refused = save_rating(lib.library(), id, bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(core_error_display(refused.error()), kRatingText);
    }
    ASSERT_TRUE(save_rating(lib.library(), id, 3));
    EXPECT_EQ(lib.integer_of("SELECT rating FROM books"), 3);
    // An absent rating clears the column to NULL instead of storing a zero.
    ASSERT_TRUE(save_rating(lib.library(), id, std::nullopt));
    EXPECT_EQ(lib.integer_of("SELECT rating IS NULL FROM books"), 1);
    auto missing = save_rating(lib.library(), 12, 3);
    ASSERT_FALSE(missing);
    EXPECT_EQ(core_error_display(missing.error()), "not found: book 12");
}

TEST(UpdateBookField, StarredAndPosition) {
    TestLibrary lib;
    const auto id = lib.add_book("u", titled("T"));
    // The flag is written as the integer 1 and loads as true.
    ASSERT_TRUE(update_book_field(lib.library(), id, BookColumn::starred, std::int64_t{1}));
    const std::string position = position_to_json({"ch1.xhtml", 40, 0.25});
    ASSERT_TRUE(update_book_field(lib.library(), id, BookColumn::position, position));
    auto book = load_book(lib.library(), id).value();
    EXPECT_TRUE(book->starred);
    EXPECT_EQ(book->position, (ReadingPosition{"ch1.xhtml", 40, 0.25}));
    // Writing NULL removes the position, and the book then loads without one.
    ASSERT_TRUE(update_book_field(lib.library(), id, BookColumn::position, SqlNull{}));
    EXPECT_FALSE(load_book(lib.library(), id).value()->position);

    // An update that finds no row is reported as NotFound rather than passing as a success.
    auto missing = update_book_field(lib.library(), id + 1, BookColumn::starred, std::int64_t{0});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, CoreError::Kind::NotFound);
}

}  // namespace
}  // namespace lekta
