/*
 * Checks how the raw matches of a metadata plugin are turned into candidates the app can show.
 * Identifiers arrive as JSON values and are flattened to text first. Each match is then tidied
 * into metadata, with a cover query made from the tidied values, and a match without a usable
 * title is dropped. A bad detail such as a negative series position costs the match that detail,
 * not its place in the list. The last test fixes the JSON in which a candidate is answered.
 */
#include "app/metadata/metadata_candidates.hpp"

#include <gtest/gtest.h>

namespace lekta::app {
namespace {

using plugin::RawCandidate;

// Throws on bad JSON because a gtest ASSERT cannot be used in a function that returns a value; the
// exception fails the test that called it.
JsonValue json_value(const std::string& text) {
    auto value = read_json(text);
    if (!value) throw std::runtime_error(value.error().message);
    return *value;
}

// No title and a blank title are different inputs here, and the tests pass both.
RawCandidate raw(std::optional<std::string> title) {
    RawCandidate candidate;
    candidate.source = "Shelf";
    candidate.title = std::move(title);
    return candidate;
}

TEST(CandidateIdentifiers, SkipsNullsAndBlanksAndWritesOtherValuesAsCompactJson) {
    // A string gives its own text without quotes, and a number or any other value its compact
    // JSON, so [1, "a"] loses its space. Null and the blank string are skipped, but an empty list
    // becomes the text [] and stays.
    std::map<std::string, JsonValue> identifiers{
        {"isbn", json_value("9780441013593")},  {"google", json_value("null")},     {"asin", json_value(R"("  ")")},
        {"flag", json_value("true")},           {"list", json_value(R"([1, "a"])")}, {"obj", json_value(R"({"k": 2.5})")},
        {"uuid", json_value(R"(" u-1 ")")},     {"blank_list", json_value("[]")},
    };
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The pairs follow the name order of the map. Blankness is judged on the trimmed text, yet the
    // kept value is not trimmed, so uuid still has its outer spaces.
    EXPECT_EQ(candidate_identifiers(identifiers),
              (Pairs{{"blank_list", "[]"}, {"flag", "true"}, {"isbn", "9780441013593"}, {"list", R"([1,"a"])"},
                     {"obj", R"({"k":2.5})"}, {"uuid", " u-1 "}}));
}

TEST(CandidatesToMetadata, TidiesEachMatchAndLeavesOutTheUnusable) {
    std::vector<RawCandidate> raws;
    raws.push_back(raw("   "));  // no usable title
    RawCandidate full = raw(" Dune ");
    // The two authors differ only in case and outer spaces, so they count as one and the first,
    // trimmed spelling stays.
    full.authors = {"Frank Herbert", " frank herbert "};
    full.publisher = " Chilton ";
    full.published = "1965-08-01T00:00:00+00:00";
    full.series = " Dune Chronicles ";
    full.series_index = 1;
    full.identifiers = {{"isbn", json_value("9780441013593")}, {"google", json_value("null")},
                        {"asin", json_value(R"("  ")")}, {"uuid", json_value(R"("0-441-01359")")}};
    full.languages = {"fre", "eng"};
    full.tags = {"Science Fiction"};
    full.comments_html = "<p>Spice &amp; sand.</p><p>Worms.</p>";
    raws.push_back(full);
    RawCandidate no_series = raw("Messiah");
    // A position without a series means nothing, so the 2 is dropped once the blank series name
    // has become no series.
    no_series.series_index = 2;
    no_series.series = "  ";
    no_series.comments_html = "<p> </p>";
    no_series.published = "someday";
    raws.push_back(no_series);
    RawCandidate negative = raw("Children");
    negative.series = "Dune";
    // The negative position makes the metadata invalid as a whole. The match is then tried again
    // without position and date, so the date goes too, while the series name stays.
    negative.series_index = -1;
    negative.published = "1976-04";
    raws.push_back(negative);
    raws.push_back(raw(std::nullopt));

    const auto candidates = candidates_to_metadata(std::move(raws));
    // Five matches go in; the one with a blank title and the one with none are dropped, and the
    // other three keep their order. The indexing below needs this size.
    ASSERT_EQ(candidates.size(), 3u);

    const MetadataCandidate& dune = candidates[0];
    EXPECT_EQ(dune.source, "Shelf");
    EXPECT_EQ(dune.metadata.title, "Dune");
    EXPECT_EQ(dune.metadata.authors, std::vector<std::string>{"Frank Herbert"});
    EXPECT_EQ(dune.metadata.publisher, "Chilton");
    EXPECT_EQ(dune.metadata.published, "1965-08-01");
    EXPECT_EQ(dune.metadata.series, "Dune Chronicles");
    EXPECT_EQ(dune.metadata.series_index, 1.0);
    EXPECT_EQ(dune.metadata.language, "fre");
    // Tags are removed, entities are decoded and paragraphs are parted by an empty line.
    EXPECT_EQ(dune.metadata.description, "Spice & sand.\n\nWorms.");
    // Not filtered by type and not normalised.
    EXPECT_EQ(dune.metadata.identifiers, (std::vector<std::string>{"isbn:9780441013593", "uuid:0-441-01359"}));
    // The cover query is built from the tidied match, so it has the trimmed title and the single
    // author. Unlike a query made from a stored book it keeps uuid.
    EXPECT_EQ(dune.cover_query,
              (LookupQuery{"Dune", {"Frank Herbert"}, {{"isbn", "9780441013593"}, {"uuid", "0-441-01359"}}}));

    const MetadataCandidate& messiah = candidates[1];
    EXPECT_EQ(messiah.metadata.series, std::nullopt);
    EXPECT_EQ(messiah.metadata.series_index, std::nullopt);
    EXPECT_EQ(messiah.metadata.description, std::nullopt);
    EXPECT_EQ(messiah.metadata.published, std::nullopt);
    EXPECT_EQ(messiah.cover_query, (LookupQuery{"Messiah", {}, {}}));

    // Refused once: kept without series position and date.
    const MetadataCandidate& children = candidates[2];
    EXPECT_EQ(children.metadata.series, "Dune");
    EXPECT_EQ(children.metadata.series_index, std::nullopt);
    EXPECT_EQ(children.metadata.published, std::nullopt);
}

TEST(CandidatesToMetadata, WritesTheCandidateInItsAnswerForm) {
    RawCandidate one = raw("Dune");
    one.authors = {"Frank Herbert"};
    // This is too short for an ISBN but is passed on unchanged, and it appears twice in the
    // answer: as isbn:0-441 in the metadata list and as a member of the cover query.
    one.identifiers = {{"isbn", json_value(R"("0-441")")}};
    const auto candidates = candidates_to_metadata({one});
    ASSERT_EQ(candidates.size(), 1u);
    JsonWriter out;
    write_metadata_candidate(out, candidates[0]);
    // Absent values are written as null and an empty tag list as [], so the members are the same
    // for every candidate.
    EXPECT_EQ(out.text(),
              R"({"source":"Shelf","metadata":{"title":"Dune","authors":["Frank Herbert"],"language":null,)"
              R"("publisher":null,"description":null,"identifiers":["isbn:0-441"],"series":null,"series_index":null,)"
              R"("tags":[],"published":null},"cover_query":{"title":"Dune","authors":["Frank Herbert"],)"
              R"("identifiers":{"isbn":"0-441"}}})");
}

}  // namespace
}  // namespace lekta::app
