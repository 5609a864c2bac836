#include <gtest/gtest.h>

#include "app/dispatch/command_args.hpp"

namespace lekta::app {
namespace {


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
        {R"([])", "invalid args `id` for command `set_rating`: command set_rating missing required key id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto args = CommandArgs::from_text("set_rating", c.args);
        auto id = args.integer("id");
        EXPECT_EQ(id ? std::to_string(*id) : id.error(), c.expected);
    }
}

TEST(CommandArgs, TextsListsAndOptionalMembers) {
    auto args = CommandArgs::from_text("edit_books", R"({"ids": [1, 2], "bad": [1, "x"], "url": "https://a", "none": null})");
    EXPECT_EQ(args.integers("ids").value(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(args.integers("bad").error(),
              "invalid args `bad` for command `edit_books`: invalid type: string \"x\", expected i64");
    EXPECT_EQ(args.text("url").value(), "https://a");
    EXPECT_EQ(args.text("ids").error(),
              "invalid args `ids` for command `edit_books`: invalid type: sequence, expected a string");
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
        auto path = CommandArgs::from_text("import_book", c.args).file_path("path");
        EXPECT_EQ(path ? path->string() : path.error(), c.expected);
    }
}

}  // namespace
}  // namespace lekta::app
