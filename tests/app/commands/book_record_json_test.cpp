/*
 * Fixes the exact JSON text that books built in memory turn into, and the reading of a status back
 * from JSON. The titles, files and positions are set on plain Book values, so no database is
 * involved. Whole-string comparisons hold member order, nulls and number forms in place, while the
 * number test searches for fragments and then parses the full text. The status test goes the other
 * way, from text through read_json to a status or a reason.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/commands/book_record_json.hpp"
#include "core/base/json_reader.hpp"

namespace lekta::app {
namespace {

// Sets only the id, uuid, title and added_at, so whatever else appears in the output comes from
// Book's defaults.
Book titled_book(std::string title) {
    Book book;
    book.id = 7;
    book.uuid = "u-7";
    book.metadata.title = std::move(title);
    book.added_at = "2024-01-02 03:04:05";
    return book;
}

// Unset optional values are written as null and empty lists as [], never left out, so a reader can
// count on the members being present.
TEST(BookRecordJson, TitleOnlyBookHasEveryMemberInOrder) {
    EXPECT_EQ(book_to_json(titled_book("Dune")),
              R"({"id":7,"uuid":"u-7","metadata":{"title":"Dune","authors":[],"language":null,"publisher":null,)"
              R"("description":null,"identifiers":[],"series":null,"series_index":null,"tags":[],"published":null},)"
              R"("added_at":"2024-01-02 03:04:05","starred":false,"status":"none","rating":null,"cover_path":null,)"
              R"("position":null,"files":[],"elsewhere":[]})");
}

TEST(BookRecordJson, FullBookWithFilesPositionAndEscapes) {
    Book book = titled_book("Tab\there \x1b \"q\" caf\xC3\xA9");
    book.metadata.authors = {"Ursula K. Le Guin", "\xCE\x9F\xCE\xB4\xCF\x85\xCF\x83\xCF\x83\xCE\xB5\xCF\x8D\xCF\x82"};
    book.metadata.series = "Saga";
    // A whole number still reads as floating point in the output: 2 is written as 2.0.
    book.metadata.series_index = 2;
    book.metadata.tags = {"a"};
    book.metadata.published = "1965";
    book.starred = true;
    book.status = BookStatus::want_to_read;
    book.rating = 9;  // more than stored values can give: written as 5
    book.cover_path = "/lib/covers/c.jpg";
    // The offset is the largest unsigned 32-bit value, which would come out negative if it passed
    // through a signed 32-bit type.
    book.position = ReadingPosition{"ch1.xhtml", 4294967295u, 0.995};
    book.files.push_back(BookFile{3, "/lib/books/x.epub", 1234, std::string(64, 'a'), Format::azw3, Protection::drm});
    const std::string json = book_to_json(book);
    EXPECT_EQ(json,
              R"({"id":7,"uuid":"u-7","metadata":{"title":"Tab\there \u001b \"q\" café","authors":["Ursula K. Le Guin",)"
              R"("Οδυσσεύς"],"language":null,"publisher":null,"description":null,"identifiers":[],"series":"Saga",)"
              R"("series_index":2.0,"tags":["a"],"published":"1965"},"added_at":"2024-01-02 03:04:05","starred":true,)"
              R"("status":"want_to_read","rating":5,"cover_path":"/lib/covers/c.jpg","position":{"chapter":"ch1.xhtml",)"
              R"("offset":4294967295,"progress":0.995},"files":[{"id":3,"format":"azw3","protection":"drm",)"
              R"("path":"/lib/books/x.epub","size":1234,"sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}],)"
              R"("elsewhere":[]})");
}

// Covers values with no direct JSON form: the stray 0xFF byte becomes the replacement character
// and a NaN progress becomes null. The small index 0.000001 is written in exponent form, as 1e-6.
TEST(BookRecordJson, NumbersAccountFilesAndInvalidText) {
    Book book = titled_book("bad \xFF byte");
    book.metadata.series = "S";
    book.metadata.series_index = 0.000001;
    book.position = ReadingPosition{"c", 0, std::numeric_limits<double>::quiet_NaN()};
    // The "bin" given here does not show up in the expected record, which goes from sha256
    // straight to format.
    book.elsewhere.push_back(RemoteFile{std::string(64, '1'), "bin", Format::epub, Protection::none, 10, true});
    book.elsewhere.push_back(RemoteFile{std::string(64, '2'), "bin", Format::unknown, Protection::unknown, 0, false});
    const std::string json = book_to_json(book);
    EXPECT_NE(json.find(R"("title":"bad � byte")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("series_index":1e-6)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("position":{"chapter":"c","offset":0,"progress":null})"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("elsewhere":[{"sha256":")" + std::string(64, '1') +
                        R"(","format":"epub","protection":"none","size":10,"ready":true},{"sha256":")" +
                        std::string(64, '2') + R"(","format":"unknown","protection":"unknown","size":0,"ready":false}])"),
              std::string::npos)
        << json;
    // The searches above check fragments only; parsing shows that the text as a whole is well
    // formed.
    EXPECT_TRUE(read_json(json).has_value());
}

// The expected list is built from book_to_json, so a list entry must match the single record byte
// for byte, with no space around the commas.
TEST(BookRecordJson, ListIsAnArrayOfRecords) {
    std::vector<Book> none;
    EXPECT_EQ(book_list_json(none), "[]");
    std::vector<Book> two = {titled_book("A"), titled_book("B")};
    const std::string json = book_list_json(two);
    EXPECT_EQ(json, "[" + book_to_json(two[0]) + "," + book_to_json(two[1]) + "]");
}

// A status is accepted as an exact lower-case name or as a map with that name as its single key
// and null as its value. Short forms such as "wtr" are refused here, although mark_series takes
// them.
TEST(BookRecordJson, StrictStatusReading) {
    struct Case {
        const char* json;
        const char* expected;  // the status text, or the reason
    } cases[] = {
        {R"("reading")", "reading"},
        {R"("want_to_read")", "want_to_read"},
        {R"({"finished":null})", "finished"},
        {R"("read")", "unknown variant `read`, expected one of `none`, `want_to_read`, `reading`, `finished`"},
        {R"("wtr")", "unknown variant `wtr`, expected one of `none`, `want_to_read`, `reading`, `finished`"},
        {R"("Reading")", "unknown variant `Reading`, expected one of `none`, `want_to_read`, `reading`, `finished`"},
        {R"({"reading":1})", "invalid type: integer `1`, expected unit variant"},
        {R"({"reading":null,"none":null})", "invalid value: map, expected map with a single key"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"(3)", "invalid type: integer `3`, expected enum BookStatus"},
        {R"(["reading"])", "invalid type: sequence, expected enum BookStatus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto value = read_json(c.json);
        // Must stop the test on failure, since the next statement dereferences the value.
        ASSERT_TRUE(value);
        auto status = deserialize_book_status(*value);
        // Success and failure both reduce to one string, so a single expected column serves both
        // kinds of case.
        EXPECT_EQ(status ? std::string(book_status_name(*status)) : status.error(), c.expected);
    }
}

}  // namespace
}  // namespace lekta::app
