/*
 * Pins down how book metadata, reading positions and small enumerations are stored as text and
 * read back. Metadata and positions go through a writer and a strict reader, and the tests compare
 * exact bytes in one direction and whole records in the other. A failed metadata read gives an
 * error with a message, while a failed position read gives just an empty optional. Generated
 * records are also sent through Python's json module as a second opinion on the written bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/db/records.hpp"
#include "core/base/unicode.hpp"
#include "run_tool.hpp"

namespace lekta {
namespace {

// The expected text for a record that has a title and nothing else: absent optionals are written
// as null and empty lists as [], so no key is left out.
constexpr const char* kOnlyTitle =
    R"({"title":"T","authors":[],"language":null,"publisher":null,"description":null,)"
    R"("identifiers":[],"series":null,"series_index":null,"tags":[],"published":null})";

// Leaves the other fields at their defaults, so comparing with it also checks that a parsed record
// has empty lists and no optional values.
Metadata only_title(std::string title) {
    Metadata m;
    m.title = std::move(title);
    return m;
}

TEST(StoredMetadata, ReadsTheRequiredFieldsAndSkipsTheRest) {
    // Five spellings of one record: the four required keys alone, another key order with an
    // explicit null, unknown keys (a nested value, and "Title", which differs from "title" by
    // case), white space around the object, and an array holding the ten values by position.
    const char* same[] = {
        R"({"title":"T","authors":[],"identifiers":[],"tags":[]})",
        R"({"tags":[],"publisher":null,"identifiers":[],"authors":[],"title":"T"})",
        R"({"title":"T","authors":[],"identifiers":[],"tags":[],"extra":{"list":[1,{"x":null}]},"Title":5})",
        " \n{\"title\":\"T\",\"authors\":[],\"identifiers\":[],\"tags\":[]}\t\r\n",
        R"(["T",[],null,null,null,[],null,null,[],null])",
    };
    for (const char* text : same) {
        auto m = parse_metadata_json(text);
        ASSERT_TRUE(m) << text << ": " << m.error().message;
        EXPECT_EQ(*m, only_title("T")) << text;
    }
}

// A null list is not taken as empty, and a null inside a list is refused too. The second
// "publisher" counts as a duplicate although the first was null, so the reader has to remember
// that a key was seen, not whether its field holds a value. The array form needs exactly ten
// elements: 9 and 11 both fail.
TEST(StoredMetadata, RefusesWhatItCannotReadWithoutGuessing) {
    struct Case {
        const char* text;
        const char* message_part;
    } cases[] = {
        {R"({"title":"T","authors":null,"identifiers":[],"tags":[]})", "invalid type: null"},
        {R"({"title":"T","authors":["a",null],"identifiers":[],"tags":[]})", "invalid type: null"},
        {R"({"title":"T","authors":[],"identifiers":[]})", "missing field `tags`"},
        {R"({"authors":[],"identifiers":[],"tags":[]})", "missing field `title`"},
        {R"({"title":"T","title":"T","authors":[],"identifiers":[],"tags":[]})", "duplicate field `title`"},
        {R"({"publisher":null,"title":"T","authors":[],"identifiers":[],"tags":[],"publisher":"P"})",
         "duplicate field `publisher`"},
        {R"({"title":"T","authors":[],"identifiers":[],"tags":[],"series_index":"2"})", "invalid type: a string"},
        {R"({"title":7,"authors":[],"identifiers":[],"tags":[]})", "invalid type: an integer"},
        {R"(["T",[],null,null,null,[],null,null,[]])", "invalid length 9"},
        {R"(["T",[],null,null,null,[],null,null,[],null,null])", "invalid length 11"},
        {R"("T")", "invalid type: a string"},
        {R"({"title":"T","authors":[],"identifiers":[],"tags":[]} {})", "line 1"},
        {"", "parse error"},
    };
    for (const auto& c : cases) {
        auto m = parse_metadata_json(c.text);
        ASSERT_FALSE(m) << c.text;
        EXPECT_EQ(m.error().kind, CoreError::Kind::Json);
        // Looks for a part of the message, so the position text around it may vary between cases.
        EXPECT_NE(m.error().message.find(c.message_part), std::string::npos) << m.error().message;
    }
    // The place of the problem is named.
    auto missing = parse_metadata_json("{\n\"title\": \"T\",\n\"authors\": [],\n\"tags\": []\n}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "missing field `identifiers` at line 5, column 2");
}

TEST(StoredMetadata, SeriesIndexIsAlwaysAFloat) {
    auto m = parse_metadata_json(R"({"title":"T","authors":[],"identifiers":[],"tags":[],"series_index":2})");
    ASSERT_TRUE(m);
    // The text held the integer 2. It is read as a double and written back as 2.0, so a round trip
    // changes the spelling but not the value.
    EXPECT_EQ(m->series_index, 2.0);
    // The comma in the searched text closes the number, so a longer one such as 2.05 would not
    // match.
    EXPECT_NE(metadata_to_json(*m).find(R"("series_index":2.0,)"), std::string::npos);
    m->series_index = std::numeric_limits<double>::infinity();
    // JSON has no way to write infinity, so the value becomes null and is lost on the next read.
    EXPECT_NE(metadata_to_json(*m).find(R"("series_index":null,)"), std::string::npos);
}

TEST(StoredMetadata, WritesAllTenKeysInFieldOrder) {
    Metadata t = only_title("T");
    EXPECT_EQ(metadata_to_json(t), kOnlyTitle);
    // The space after \x01 matters: a hex escape takes in every hex digit that follows it.
    Metadata m = only_title("Say \"hi\" \\ \t\x01 \xC3\xA9");
    m.authors = {"Ada"};
    m.series_index = 0.25;
    m.published = "1965";
    EXPECT_EQ(metadata_to_json(m),
              R"({"title":"Say \"hi\" \\ \t\u0001 )" "\xC3\xA9" R"(","authors":["Ada"],"language":null,)"
              R"("publisher":null,"description":null,"identifiers":[],"series":null,"series_index":0.25,)"
              R"("tags":[],"published":"1965"})");
}

// Random metadata with every kind of character; Python must write exactly the same bytes for
// the same values, and reading our text back must give the same record.
TEST(StoredMetadata, ByteExactWithPythonOnGeneratedValues) {
    // Characters on which JSON writers may differ: the slash, which may be escaped but need not
    // be, DEL, U+2028, the byte order mark, and one character beyond 16 bits. With the 32 control
    // characters added below, the pool has 46 entries.
    std::vector<char32_t> pool = {'"', '\\', '/', 0x7F, 0x85, 0xA0, 0xE9, 0x3A3, 0x2028, 0xFEFF, 0x4E2D, 0x1F600, 'a', ' '};
    for (char32_t c = 0; c < 0x20; ++c) pool.push_back(c);
    // The seed is fixed, so the generator gives the same sequence of numbers on every run.
    std::mt19937 random(1101);
    // Gives 0 to 7 characters. An empty string is possible, and it must stay distinct from an
    // absent value.
    const auto text = [&] {
        std::string out;
        for (int i = static_cast<int>(random() % 8); i > 0; --i) append_utf8(out, pool[random() % pool.size()]);
        return out;
    };
    const auto optional_text = [&]() -> std::optional<std::string> {
        if (random() % 3 == 0) return std::nullopt;
        return text();
    };
    const auto texts = [&] {
        std::vector<std::string> out(random() % 3);
        for (auto& t : out) t = text();
        return out;
    };
    std::vector<Metadata> records;
    std::string input;
    for (int n = 0; n < 60; ++n) {
        // The values in a braced list are evaluated from left to right, so the random draws reach
        // the fields in a fixed order.
        Metadata m{text(), texts(), optional_text(), optional_text(), optional_text(), texts(), optional_text(),
                   std::nullopt, texts(), optional_text()};
        // Quotients such as 1/3 need many digits to read back equal, and a zero must come out as
        // 0.0. The smallest value above zero is 1/16 = 0.0625 and the largest 999, so Python does
        // not switch to exponent form.
        if (random() % 2) m.series_index = static_cast<double>(random() % 1000) / (1 + random() % 16);
        records.push_back(m);
        // A newline can separate the records because the writer escapes control characters inside
        // strings.
        input += metadata_to_json(m) + "\n";
    }
    // Python splits on "\n" alone, since splitlines would also break at U+0085 and U+2028, which
    // stand unescaped in the text. The last piece, empty after the final newline, is dropped.
    // json.loads keeps the key order, so the assertion really checks the order in our text.
    const std::string python = testing::run_python(R"py(
import json, sys
keys = ["title", "authors", "language", "publisher", "description",
        "identifiers", "series", "series_index", "tags", "published"]
for line in sys.stdin.buffer.read().decode("utf-8").split("\n")[:-1]:
    value = json.loads(line)
    assert list(value.keys()) == keys, list(value.keys())
    sys.stdout.buffer.write(json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8") + b"\n")
)py",
                                                   input);
    EXPECT_EQ(python, input);
    for (const auto& m : records) EXPECT_EQ(parse_metadata_json(metadata_to_json(m)), m);
}

TEST(StoredPosition, ReadsBackWholeOrNotAtAll) {
    const ReadingPosition position{"OEBPS/ch1.xhtml", 12, 0.5};
    EXPECT_EQ(position_to_json(position), R"({"chapter":"OEBPS/ch1.xhtml","offset":12,"progress":0.5})");
    EXPECT_EQ(read_position_json(position_to_json(position)), position);
    // Key order is free, unknown keys are skipped and a whole number is accepted as progress. The
    // offset here is 2^32 - 1, the largest that is read; one more is refused below.
    EXPECT_EQ(read_position_json(R"({"progress":1,"x":[],"offset":4294967295,"chapter":"c"})"),
              (ReadingPosition{"c", 4294967295u, 1.0}));
    EXPECT_EQ(read_position_json(R"(["c",3,0.25])"), (ReadingPosition{"c", 3, 0.25}));

    // An offset must be written as an integer from 0 to 2^32 - 1, so even 12.0 fails. One bad,
    // missing or repeated field discards the whole position.
    const char* unreadable[] = {
        R"({"chapter":"c","offset":12.0,"progress":0.5})",
        R"({"chapter":"c","offset":-1,"progress":0.5})",
        R"({"chapter":"c","offset":4294967296,"progress":0.5})",
        R"({"chapter":"c","offset":12,"progress":null})",
        R"({"chapter":"c","offset":12})",
        R"({"chapter":"c","offset":12,"progress":0.5,"offset":13})",
        R"(["c",3])",
        R"({"chapter":"c","offset":12,"progress":0.5)",
        "",
    };
    for (const char* text : unreadable) EXPECT_EQ(read_position_json(text), std::nullopt) << text;

    // A progress that is not finite is written as null and so reads back as no position.
    const ReadingPosition broken{"c", 1, std::nan("")};
    EXPECT_EQ(position_to_json(broken), R"({"chapter":"c","offset":1,"progress":null})");
    EXPECT_EQ(read_position_json(position_to_json(broken)), std::nullopt);
}

// Matching is exact, including letter case. Formats and protections that are not recognised become
// unknown instead of an error.
TEST(StoredEnumerations, ReadExactlyAndFallBack) {
    EXPECT_EQ(format_from_text("epub"), Format::epub);
    EXPECT_EQ(format_from_text("azw3"), Format::azw3);
    for (const char* text : {"EPUB", "djvu", ""}) EXPECT_EQ(format_from_text(text), Format::unknown);
    EXPECT_EQ(protection_from_text("drm"), Protection::drm);
    EXPECT_EQ(protection_from_text("DRM"), Protection::unknown);
    EXPECT_EQ(json_text_or_unknown(format_to_text(Format::cbr)), "cbr");
    EXPECT_EQ(json_text_or_unknown(protection_to_text(Protection::none)), "none");
    // A JSON value that is not a string also gives "unknown".
    EXPECT_EQ(json_text_or_unknown(nlohmann::json(3)), "unknown");

    struct Case {
        const char* text;
        // An empty optional means the text was not recognised, which differs from the status none
        // that the text "none" gives. Several spellings lead to one status, but book_status_name
        // writes a single one.
        std::optional<BookStatus> status;
    } statuses[] = {
        {"none", BookStatus::none},          {"want_to_read", BookStatus::want_to_read},
        {"want-to-read", BookStatus::want_to_read}, {"wtr", BookStatus::want_to_read},
        {"reading", BookStatus::reading},    {"finished", BookStatus::finished},
        {"read", BookStatus::finished},      {"Reading", std::nullopt},
        {"WTR", std::nullopt},               {"", std::nullopt},
    };
    for (const auto& c : statuses) EXPECT_EQ(parse_book_status(c.text), c.status) << c.text;
    // Here an unrecognised text does fall back to none, so the caller can no longer tell the two
    // apart.
    EXPECT_EQ(book_status_or_none("Reading"), BookStatus::none);
    EXPECT_EQ(book_status_name(BookStatus::want_to_read), "want_to_read");

    // Ratings are kept within 0 to 5: 9 becomes 5 and -2 becomes 0.
    EXPECT_EQ(clamp_rating(9), 5);
    EXPECT_EQ(clamp_rating(-2), 0);
    EXPECT_EQ(clamp_rating(0), 0);
    EXPECT_EQ(clamp_rating(3), 3);
    EXPECT_EQ(match_metadata_field("series_index"), MetadataField::series_index);
    EXPECT_EQ(match_metadata_field("Title"), std::nullopt);
}

}  // namespace
}  // namespace lekta
