#include "core/library/metadata_fast_read.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lekta {
namespace {

// Whatever the quick reader accepts, the strict reader reads the same; whatever the strict
// reader refuses, the quick reader declines.
TEST(ReadMetadataFast, AgreesWithTheStrictReader) {
    const std::string base = R"("authors":["A"],"identifiers":[],"tags":["t"])";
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
    };
    for (const std::string& text : cases) {
        const auto quick = read_metadata_fast(text);
        const auto strict = parse_metadata_json(text);
        if (!strict) {
            EXPECT_FALSE(quick) << text;
            continue;
        }
        if (quick) {
            EXPECT_EQ(*quick, *strict) << text;
        }
    }
}

TEST(ReadMetadataFast, TakesTheStoredForm) {
    Metadata m;
    m.title = "Quote \" and \\ and \t";
    m.authors = {"Émile", "B"};
    m.language = "fr";
    m.series = "S";
    m.series_index = 2.5;
    m.tags = {"x"};
    m.published = "1965-08";
    const auto quick = read_metadata_fast(metadata_to_json(m));
    ASSERT_TRUE(quick);
    EXPECT_EQ(*quick, m);
}

}  // namespace
}  // namespace lekta
