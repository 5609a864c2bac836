/*
 * Checks how a stored book becomes a lookup query and how that query is written out. A book's
 * title is trimmed and its identifiers are sorted into types, with ISBNs normalised on the way.
 * The finished query then has two JSON forms: the payload, with members in name order and a fixed
 * timeout, and the form that is written and read back, in its own member order. Reading a query
 * back does none of the tidying, so the values given there stay as they are.
 */
#include "app/metadata/lookup_query.hpp"

#include <gtest/gtest.h>

namespace lekta::app {
namespace {

TEST(NormalizeIsbn, AcceptsTenAndThirteenCharactersAfterDroppingSpacesAndHyphens) {
    struct Case {
        std::string text;
        std::optional<std::string> isbn;
    };
    // X counts as a digit only at the end of the ten-character form, and a small x comes out as a
    // capital. The thirteen-character form takes digits alone, so 978044101359X is refused. Check
    // digits are not computed, and a separator such as the underscore is not dropped but makes the
    // text unusable.
    const Case cases[] = {
        {"0-441-01359-7", "0441013597"},
        {"978 0 441 01359 3", "9780441013593"},
        {"044101359x", "044101359X"},
        {"0441013590", "0441013590"},  // a wrong check digit is still an ISBN
        {"12345", std::nullopt},
        {"", std::nullopt},
        {"X441013597", std::nullopt},
        {"978044101359X", std::nullopt},
        {"0441_013597", std::nullopt},
        {"０441013597", std::nullopt},  // a full-width digit is not an ASCII digit
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_isbn(c.text), c.isbn) << c.text;
}

// Types come out in small letters and the first usable value of a type wins. In the first case the
// urn entry fills isbn, so the two later ISBNs are ignored, while uuid and calibre are left out as
// types.
TEST(LookupQueryFromBook, KeepsTheFirstSearchableValueOfEachType) {
    struct Case {
        std::vector<std::string> identifiers;
        std::map<std::string, std::string> expected;
    };
    // The type ends at the first colon, so 10.1000:182 keeps its own. Both urn:isbn: and URN:ISBN:
    // are recognised, but the mixed Urn: is not and yields nothing. A type such as 9th, my id or
    // g+ is refused, while amazon_uk-2 passes. A value without a type is kept if it is an ISBN,
    // and a value typed isbn must be one as well.
    const Case cases[] = {
        {{"urn:isbn:978-0-441-01359-3", "ISBN:0441013597", "uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427", "calibre:12",
          " 0-441-01359-7 "},
         {{"isbn", "9780441013593"}}},
        {{"OCLC: 12345", "doi:10.1000:182"}, {{"doi", "10.1000:182"}, {"oclc", "12345"}}},
        {{"Urn:isbn:0441013597"}, {}},
        {{"URN:ISBN:0441013597"}, {{"isbn", "0441013597"}}},
        {{"http://example.org/book", "https://example.org", "url:x", "uri:y"}, {}},
        {{"my id:5", "9th:5", "isbn:", ":5", "isbn:12345", "g+:1"}, {}},
        {{"044101359x"}, {{"isbn", "044101359X"}}},
        {{"978 0 441 01359 3"}, {{"isbn", "9780441013593"}}},
        {{"0441013590"}, {{"isbn", "0441013590"}}},
        {{"not an isbn", "Google:abc", "google:later", "amazon_uk-2:B00"}, {{"amazon_uk-2", "B00"}, {"google", "abc"}}},
    };
    for (const auto& c : cases) {
        Metadata book;
        book.title = "T";
        book.identifiers = c.identifiers;
        EXPECT_EQ(lookup_query_from_book(book).identifiers, c.expected) << ::testing::PrintToString(c.identifiers);
    }
}

TEST(LookupQueryFromBook, TrimsTheTitleAndKeepsTheAuthorsAsTheyAre) {
    Metadata book;
    // The title is trimmed of Unicode white space, here the ideographic space U+3000 and below the
    // no-break space U+00A0, not just of ASCII blanks.
    book.title = "\u3000 Dune\t";
    book.authors = {" Frank Herbert", "B"};
    const LookupQuery query = lookup_query_from_book(book);
    EXPECT_EQ(query.title, "Dune");
    EXPECT_EQ(query.authors, book.authors);

    // A title of nothing but white space becomes no title, not an empty one.
    book.title = " \u00a0\n";
    EXPECT_EQ(lookup_query_from_book(book).title, std::nullopt);
}

TEST(IdentifyPayload, MembersInNameOrderWithTheFixedTimeOut) {
    LookupQuery query;
    query.title = "Dune";
    query.authors = {"Frank Herbert"};
    // The timeout is not part of the query; the payload adds it. The empty identifiers stay as an
    // empty object.
    EXPECT_EQ(identify_payload_to_json(query).dump(),
              R"({"authors":["Frank Herbert"],"identifiers":{},"timeout":30,"title":"Dune"})");
    // A missing title is sent as null and the member is not left out, so the plugin gets the same
    // four members either way.
    query.title.reset();
    query.identifiers = {{"isbn", "1"}, {"asin", "B"}};
    EXPECT_EQ(identify_payload_to_json(query).dump(),
              R"({"authors":["Frank Herbert"],"identifiers":{"asin":"B","isbn":"1"},"timeout":30,"title":null})");
}

TEST(LookupQueryJson, WritesInFormOrderAndReadsItBack) {
    // The identifiers are given as z, b and come out as b, z because they are held in a map, while
    // the outer members keep the order title, authors, identifiers.
    LookupQuery query{std::nullopt, {"A"}, {{"z", "1"}, {"b", "2"}}};
    JsonWriter out;
    write_lookup_query(out, query);
    EXPECT_EQ(out.text(), R"({"title":null,"authors":["A"],"identifiers":{"b":"2","z":"1"}})");

    struct Case {
        std::string json;
        std::string outcome;  // the title read, or "error: " and the reason
    };
    // The title may be missing or null, but authors and identifiers must be there even when empty.
    // Unknown members are ignored, and the title keeps its spaces.
    const Case cases[] = {
        {R"({"title":" Dune ","authors":[],"identifiers":{},"other":1})", " Dune "},
        {R"({"authors":[],"identifiers":{}})", "(none)"},
        {R"({"title":null,"authors":[],"identifiers":{}})", "(none)"},
        {R"({"title":"T","identifiers":{}})", "error: missing field `authors`"},
        {R"({"title":"T","authors":[]})", "error: missing field `identifiers`"},
        {R"({"title":"T","authors":[],"identifiers":{"isbn":1}})", "error: invalid type: integer `1`, expected a string"},
        {R"({"title":"T","authors":[],"identifiers":[]})", "error: invalid type: sequence, expected a map"},
        {R"({"title":1,"authors":[],"identifiers":{}})", "error: invalid type: integer `1`, expected a string"},
        {R"([1])", "error: invalid type: sequence, expected struct LookupQuery"},
    };
    for (const auto& c : cases) {
        auto value = read_json(c.json);
        ASSERT_TRUE(value) << c.json;
        auto read = read_lookup_query(*value);
        EXPECT_EQ(read ? read->title.value_or("(none)") : "error: " + read.error(), c.outcome) << c.json;
    }
    auto value = read_json(R"({"title":"T","authors":["A","B"],"identifiers":{"isbn":"x-1","uuid":"u"}})");
    auto read = read_lookup_query(*value);
    ASSERT_TRUE(read);
    // The value x-1 is no ISBN and uuid is a type that a book's query would leave out, yet both
    // survive: reading checks the JSON types, not the meaning.
    EXPECT_EQ(*read, (LookupQuery{"T", {"A", "B"}, {{"isbn", "x-1"}, {"uuid", "u"}}}));
}

}  // namespace
}  // namespace lekta::app
