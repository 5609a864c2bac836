/*
 * Compares two quick metadata readers with the strict one, parse_metadata_json. The quick reader
 * may decline a text, but what it accepts must read the same as in the strict reader, and it must
 * never accept what the strict one refuses. expect_facets_agree ties the facet reader to the quick
 * one: both take the same texts and find the same authors, series and tags. The comparison runs
 * over hand-picked texts and over thousands of small mutations of good ones, and the last test
 * requires that the stored form is really taken.
 */
#include "core/library/metadata_fast_read.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lekta {
namespace {

// Every field set, with texts that need escapes and bytes beyond ASCII.
Metadata every_field() {
    Metadata m;
    // Quotes, backslashes and control characters have to be escaped in JSON, so reading this title
    // back exercises unescaping.
    m.title = "Quote \" and \\ and \t";
    m.authors = {"Émile", "B"};
    m.language = "fr";
    m.publisher = "P";
    m.description = "Line\nnext";
    m.identifiers = {"isbn:1"};
    m.series = "S";
    m.series_index = 2.5;
    m.tags = {"x", "y"};
    m.published = "1965-08";
    return m;
}

// Copies the views into owned strings so they can be compared with the vectors of the quick
// reader.
std::vector<std::string> texts_of(const std::vector<std::string_view>& views) {
    return {views.begin(), views.end()};
}

// The facet reader takes exactly the texts the quick reader takes, and reads the same facets.
void expect_facets_agree(const std::string& text) {
    const auto quick = read_metadata_fast(text);
    FacetTexts facets;
    const bool read = read_facet_texts_fast(text, facets);
    // Once this holds, a successful facet read also means that quick has a value, so the
    // dereferences below are valid.
    ASSERT_EQ(read, quick.has_value()) << text;
    // After a declined text the contents of facets are not looked at.
    if (!read) return;
    EXPECT_EQ(texts_of(facets.authors), quick->authors) << text;
    EXPECT_EQ(facets.series ? std::optional<std::string>(*facets.series) : std::nullopt, quick->series) << text;
    EXPECT_EQ(texts_of(facets.tags), quick->tags) << text;
}

// Whatever the quick reader accepts, the strict reader reads the same; whatever the strict
// reader refuses, the quick reader declines.
TEST(ReadMetadataFast, AgreesWithTheStrictReader) {
    // Holds the remaining required fields without the braces, so a case can put its own fields
    // before or after them.
    const std::string base = R"("authors":["A"],"identifiers":[],"tags":["t"])";
    // The comments in the table only group the texts: the loop takes the verdict from the strict
    // reader and has no expected result per row. This suits the edge cases, such as nesting 300 or
    // 600 deep, where only agreement matters.
    const std::string cases[] = {
        "{\"title\":\"T\"," + base + "}",
        "{\"title\":\"T\",\"publisher\":null,\"series_index\":2," + base + "}",
        "{\"title\":\"T\",\"series_index\":1e2,\"series\":\"S\",\"published\":\"1965\"," + base + "}",
        "{\"title\":\"T\",\"series_index\":18446744073709551615," + base + "}",
        "{\"title\":\"T\",\"extra\":{\"a\":[1,{\"b\":null}],\"title\":5},\"extra\":[[]]," + base + "}",
        " \t\n{\"title\":\"T\"," + base + "}\r\n ",
        "{\"title\":\"\\u00e9\\n\\\"\"," + base + "}",
        "[\"T\",[],null,null,null,[],null,null,[],null]",
        // Refused by the strict reader:
        "{\"title\":\"T\",\"title\":\"U\"," + base + "}",
        "{\"title\":null," + base + "}",
        "{\"title\":\"T\",\"authors\":null,\"identifiers\":[],\"tags\":[]}",
        "{\"title\":\"T\",\"authors\":[null],\"identifiers\":[],\"tags\":[]}",
        "{\"title\":\"T\",\"authors\":[[\"A\"]],\"identifiers\":[],\"tags\":[]}",
        "{\"title\":\"T\",\"authors\":[],\"identifiers\":[]}",
        "{\"title\":\"T\",\"series_index\":\"2\"," + base + "}",
        "{\"title\":\"T\",\"language\":{}," + base + "}",
        "{\"title\":\"T\",\"language\":true," + base + "}",
        "{\"title\":\"T\"," + base + "} x",
        "{\"title\":\"T\"," + base + "}{}",
        "{\"title\":\"T\"," + base,
        "\xEF\xBB\xBF{\"title\":\"T\"," + base + "}",
        "{\"title\":\"\xff\"," + base + "}",
        "[\"T\",[],null]",
        "\"T\"",
        "null",
        "",
        "{\"title\":\"T\",\"deep\":" + std::string(600, '[') + std::string(600, ']') + "," + base + "}",
        "{\"title\":\"T\",\"deep\":" + std::string(300, '[') + std::string(300, ']') + "," + base + "}",
        // Numbers at the edges of what either reader takes.
        "{\"title\":\"T\",\"series_index\":-0," + base + "}",
        "{\"title\":\"T\",\"series_index\":-0.0," + base + "}",
        "{\"title\":\"T\",\"series_index\":1e-400," + base + "}",
        "{\"title\":\"T\",\"series_index\":0.1e1," + base + "}",
        "{\"title\":\"T\",\"series_index\":-9223372036854775808," + base + "}",
        "{\"title\":\"T\",\"series_index\":18446744073709551616," + base + "}",
        "{\"title\":\"T\",\"series_index\":1e400," + base + "}",
        "{\"title\":\"T\",\"extra\":1e400," + base + "}",
        "{\"title\":\"T\",\"extra\":-1E+400," + base + "}",
        "{\"title\":\"T\",\"series_index\":01," + base + "}",
        "{\"title\":\"T\",\"series_index\":1.," + base + "}",
        "{\"title\":\"T\",\"series_index\":true," + base + "}",
        // Escapes, control characters and bytes around the value.
        "{\"title\":\"\\ud83d\\ude00\"," + base + "}",
        "{\"title\":\"\\udc00\"," + base + "}",
        "{\"title\":\"\\ud800\"," + base + "}",
        "{\"title\":\"\\ud800\\u0041\"," + base + "}",
        "{\"title\":\"\\u0000\"," + base + "}",
        "{\"title\":\"a\x01\"," + base + "}",
        "{\"title\":\"a\x7f\"," + base + "}",
        "{\"title\":\"\xed\xa0\x80\"," + base + "}",
        "{\"title\":\"\xc0\xaf\"," + base + "}",
        "{\"ti\\u0074le\":\"T\"," + base + "}",
        "{\"title\":\"T\",\"extra\":\"\\x\"," + base + "}",
        "{\"title\":\"T\"," + base + "}" + std::string(1, '\0'),
        "{\"title\":\"T\"," + base + "}" + std::string(1, '\0') + "x",
        "{\"title\":\"T\"," + base + ",}",
        "{\"title\":\"T\"\f," + base + "}",
        "{\"title\":\"T\",\"authors\":[\"A\",],\"identifiers\":[],\"tags\":[]}",
    };
    for (const std::string& text : cases) {
        expect_facets_agree(text);
        const auto quick = read_metadata_fast(text);
        const auto strict = parse_metadata_json(text);
        // A refusal by the strict reader leaves nothing to compare; the quick one just has to
        // decline as well.
        if (!strict) {
            EXPECT_FALSE(quick) << text;
            continue;
        }
        // The strict reader accepting while the quick one declines is allowed and passes
        // unchecked.
        if (quick) {
            EXPECT_EQ(*quick, *strict) << text;
        }
    }
}

// Texts a byte away from stored forms: every byte replaced, dropped or doubled, and bytes
// that matter to JSON put in at every place.
TEST(ReadMetadataFast, AgreesWithTheStrictReaderOnNearbyTexts) {
    Metadata bare;
    bare.title = "T";
    // The third base has an unknown field with nested values, so the mutations also hit text that
    // a reader has to skip.
    const std::string bases[] = {metadata_to_json(every_field()), metadata_to_json(bare),
                                 R"({"title":"T","extra":[1,-2.5e3,{"k":null}],"authors":[],"identifiers":[],"tags":[]})"};
    // The NUL byte is built by length because a string made from the literal would end before it.
    // "1e999" is well-formed as a number but too large for a double.
    const std::string inserts[] = {"\"", "\\", "{", "}", "[", "]", ",", ":", "0", "-", "e", ".", " ",
                                   "n", "\x01", "\xff", "\xc3", std::string(1, '\0'), "\\u", "1e999"};
    // Counts the texts that were really compared. Without it the test would also pass if the quick
    // reader declined everything.
    std::size_t checked = 0;
    auto check = [&](const std::string& text) {
        expect_facets_agree(text);
        const auto quick = read_metadata_fast(text);
        // Declining is always permitted, so the strict reader is asked only about accepted texts.
        if (!quick) return;
        const auto strict = parse_metadata_json(text);
        ASSERT_TRUE(strict) << "the strict reader refuses what the quick one took: " << text;
        EXPECT_EQ(*quick, *strict) << text;
        ++checked;
    };
    for (const std::string& base : bases) {
        // Runs one place past the last byte so that inserts also land after the end; replacing,
        // dropping and doubling need a byte and are left out there.
        for (std::size_t at = 0; at <= base.size(); ++at) {
            for (const std::string& insert : inserts) {
                // For the base "ab" at place 1 with "," this checks "a,b", and the line after it
                // checks "a,", where the byte is replaced.
                check(base.substr(0, at) + insert + base.substr(at));
                if (at < base.size()) check(base.substr(0, at) + insert + base.substr(at + 1));
            }
            if (at < base.size()) {
                // For "ab" at place 0 this checks "b", with the byte dropped, and the next line
                // checks "aab", with it doubled.
                check(base.substr(0, at) + base.substr(at + 1));
                check(base.substr(0, at + 1) + base.substr(at));
            }
        }
    }
    // Many of the nearby texts are still good stored forms, read by the quick reader.
    EXPECT_GT(checked, 100u);
}

// The tests above let the quick reader decline, so this one pins that it takes what
// metadata_to_json writes, escapes and non-ASCII text included.
TEST(ReadMetadataFast, TakesTheStoredForm) {
    const Metadata m = every_field();
    const auto quick = read_metadata_fast(metadata_to_json(m));
    ASSERT_TRUE(quick);
    EXPECT_EQ(*quick, m);
    expect_facets_agree(metadata_to_json(m));
}

}  // namespace
}  // namespace lekta
