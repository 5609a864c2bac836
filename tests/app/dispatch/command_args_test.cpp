/*
 * Decodes the JSON arguments of a command, reads single members from them and compares the values
 * or the exact error texts. Decoding comes first and refuses anything but one JSON object. The
 * readers then take a member by its key and check its type only at that point, so a wrong member
 * does no harm until it is asked for. Errors are plain texts that name the command and, for a
 * member, its key.
 */
#include <gtest/gtest.h>

#include "app/dispatch/command_args.hpp"

namespace lekta::app {
namespace {


// The largest value accepted is 2^63 - 1. The next row holds 2^64 - 1, which is refused and not
// wrapped to -1. A number with a decimal point is refused even when it is whole, as 2.0 is, and of
// two equal keys the last one wins.
TEST(CommandArgs, IntegersAreSigned64BitWholeNumbers) {
    struct Case {
        const char* args;
        const char* expected;  // the answer, or the error text
    } cases[] = {
        {R"({"id": 42})", "42"},
        {R"({"id": -7})", "-7"},
        {R"({"id": 9223372036854775807})", "9223372036854775807"},
        {R"({"id": 18446744073709551615})",
         "invalid args `id` for command `set_rating`: invalid value: integer `18446744073709551615`, expected i64"},
        {R"({"id": 2.5})", "invalid args `id` for command `set_rating`: invalid type: floating point `2.5`, expected i64"},
        {R"({"id": 2.0})", "invalid args `id` for command `set_rating`: invalid type: floating point `2.0`, expected i64"},
        {R"({"id": "2"})", "invalid args `id` for command `set_rating`: invalid type: string \"2\", expected i64"},
        {R"({})", "invalid args `id` for command `set_rating`: command set_rating missing required key id"},
        {R"({"id": 1, "id": 3})", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto args = CommandArgs::decode("set_rating", c.args);
        // Decoding has to succeed in every row, also where id is wrong or missing; that error
        // belongs to the reader below.
        ASSERT_TRUE(args) << args.error();
        auto id = args->integer("id");
        EXPECT_EQ(id ? std::to_string(*id) : id.error(), c.expected);
    }
}

// Arguments that are not one JSON object are refused whole, with the JSON reader's message.
TEST(CommandArgs, ArgumentsThatAreNotAnObjectAreRefusedWhole) {
    // Valid JSON of another type gets a type message, while broken JSON gets the parser's text
    // with its position: the unfinished object has 8 characters, so its end is met at column 9. In
    // the last row the parser stops after the first byte of a two-byte character, and that half is
    // shown as U+FFFD.
    struct Case {
        const char* args;
        const char* expected;
    } cases[] = {
        {"[]", "invalid args for command `set_rating`: invalid type: sequence, expected a map"},
        {"null", "invalid args for command `set_rating`: invalid type: null, expected a map"},
        {"7", "invalid args for command `set_rating`: invalid type: integer `7`, expected a map"},
        {R"("x")", "invalid args for command `set_rating`: invalid type: string \"x\", expected a map"},
        {"hello",
         "invalid args for command `set_rating`: parse error at line 1, column 1: syntax error while parsing value - "
         "invalid literal; last read: 'h'"},
        {R"({"id": 4)",
         "invalid args for command `set_rating`: parse error at line 1, column 9: syntax error while parsing object - "
         "unexpected end of input; expected '}'"},
        {"", "invalid args for command `set_rating`: parse error at line 1, column 1: syntax error while parsing value - "
             "unexpected end of input; expected '[', '{', or a literal"},
        {"{} {}", "invalid args for command `set_rating`: parse error at line 1, column 4: syntax error while parsing "
                  "value - unexpected '{'; expected end of input"},
        // The reader's message quotes what it read: never half a character.
        {"\xC2\xA0{}", "invalid args for command `set_rating`: parse error at line 1, column 1: syntax error while "
                       "parsing value - invalid literal; last read: '\xEF\xBF\xBD'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto args = CommandArgs::decode("set_rating", c.args);
        ASSERT_FALSE(args);
        EXPECT_EQ(args.error(), c.expected);
    }
}

TEST(CommandArgs, TextsListsAndOptionalMembers) {
    auto decoded = CommandArgs::decode("edit_books", R"({"ids": [1, 2], "bad": [1, "x"], "url": "https://a", "none": null})");
    ASSERT_TRUE(decoded);
    // Only a reference, so decoded has to stay alive for the rest of the test.
    const CommandArgs& args = *decoded;
    EXPECT_EQ(args.integers("ids").value(), (std::vector<std::int64_t>{1, 2}));
    // One wrong element fails the whole list, and the error names the list's key without the
    // position of the element.
    EXPECT_EQ(args.integers("bad").error(),
              "invalid args `bad` for command `edit_books`: invalid type: string \"x\", expected i64");
    EXPECT_EQ(args.text("url").value(), "https://a");
    EXPECT_EQ(args.text("ids").error(),
              "invalid args `ids` for command `edit_books`: invalid type: sequence, expected a string");
    // A null and a missing key both count as absent. A value of the wrong type is still an error,
    // as the url read as an integer shows.
    EXPECT_EQ(args.optional_text("none").value(), std::nullopt);
    EXPECT_EQ(args.optional_integer("missing").value(), std::nullopt);
    EXPECT_FALSE(args.optional_integer("url").has_value());
}

TEST(CommandArgs, FilePathsAreAbsoluteAndWhole) {
    struct Case {
        const char* args;
        const char* expected;  // the path, or the error text
    } cases[] = {
        {R"({"path": "/home/me/Book.epub"})", "/home/me/Book.epub"},
        {R"({"path": "/home/me/ok.epub\u0000.pdf"})",
         "invalid args `path` for command `import_book`: a path may not hold a NUL character"},
        {R"({"path": "Book.epub"})",
         "invalid args `path` for command `import_book`: a path must be absolute, not \"Book.epub\""},
        {R"({"path": "./exports"})",
         "invalid args `path` for command `import_book`: a path must be absolute, not \"./exports\""},
        {R"({"path": ""})", "invalid args `path` for command `import_book`: a path must be absolute, not \"\""},
        {R"({"path": 7})", "invalid args `path` for command `import_book`: invalid type: integer `7`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The decoded result is used without a check, which needs every text above to be a JSON
        // object.
        auto path = CommandArgs::decode("import_book", c.args)->file_path("path");
        EXPECT_EQ(path ? path->string() : path.error(), c.expected);
    }
}

}  // namespace
}  // namespace lekta::app
