/*
 * Checks the path of a framework command from the page: its name is matched against an allowlist,
 * its JSON arguments are parsed into options or an error text, and the chosen paths go back as
 * JSON. The glob test covers the file name patterns built from extensions.
 */
#include <gtest/gtest.h>

#include "webview/dialogs.hpp"
#include "webview/framework_commands.hpp"

namespace lekta::webview {
namespace {

// Names are compared whole and with letter case: the refused list includes an allowed name with a
// trailing space and one with a capital W.
TEST(FrameworkCommands, AllowOnlyWhatThePageUses) {
    for (std::string_view name : {"plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|open",
                                  "plugin:dialog|save", "plugin:window|set_theme", "plugin:window|start_dragging",
                                  "plugin:window|internal_toggle_maximize"})
        EXPECT_TRUE(framework_command_allowed(name)) << name;
    for (std::string_view name : {"plugin:window|set_title", "plugin:updater|check", "plugin:updater|download_and_install",
                                  "plugin:shell|open", "plugin:dialog|message", "plugin:window|set_theme ",
                                  "plugin:Window|set_theme"})
        EXPECT_FALSE(framework_command_allowed(name)) << name;
}

TEST(FrameworkCommands, ReadOpenDialogOptions) {
    auto options = parse_open_dialog_args(
        R"({"options":{"title":"Add books","multiple":true,"directory":false,"defaultPath":"/home/a",
            "filters":[{"name":"Ebooks","extensions":["epub","pdf"]}]}})");
    // Stops the test here on a parse error, because the lines below dereference the result.
    ASSERT_TRUE(options) << options.error().text;
    EXPECT_EQ(options->title, "Add books");
    EXPECT_TRUE(options->multiple);
    EXPECT_FALSE(options->directory);
    EXPECT_EQ(options->default_path, "/home/a");
    ASSERT_EQ(options->filters.size(), 1u);
    EXPECT_EQ(options->filters[0].name, "Ebooks");
    EXPECT_EQ(options->filters[0].extensions, (std::vector<std::string>{"epub", "pdf"}));

    // A missing "options" object is not an error; every field then keeps its default.
    auto defaults = parse_open_dialog_args("{}");
    ASSERT_TRUE(defaults);
    EXPECT_FALSE(defaults->multiple);
    EXPECT_FALSE(defaults->directory);
    EXPECT_FALSE(defaults->default_path);
    // A null title counts as absent, so the call still parses and the other fields are read.
    EXPECT_TRUE(parse_open_dialog_args(R"({"options":{"title":null,"directory":true}})")->directory);
}

// The inputs go wrong one level deeper at a time, from text that is not JSON down to a number
// inside "extensions". One bad element refuses the whole call, and the error starts with the
// command's name.
TEST(FrameworkCommands, RefuseMalformedDialogOptions) {
    for (const char* args : {"", "[]", R"({"options":5})", R"({"options":{"multiple":"yes"}})",
                             R"({"options":{"title":3}})", R"({"options":{"filters":{}}})",
                             R"({"options":{"filters":[{"name":"x"}]}})",
                             R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})"}) {
        auto options = parse_open_dialog_args(args);
        ASSERT_FALSE(options) << args;
        EXPECT_TRUE(options.error().text.starts_with("invalid args for plugin:dialog|open: ")) << options.error().text;
    }
    EXPECT_FALSE(parse_save_dialog_args(R"({"options":{"defaultPath":[]}})"));
}

TEST(FrameworkCommands, ReadSaveDialogOptions) {
    auto options = parse_save_dialog_args(R"({"options":{"title":"Save a copy","defaultPath":"Dune.epub"}})");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->title, "Save a copy");
    EXPECT_EQ(options->default_path, "Dune.epub");
}

// There are two layers: the outer result says whether the arguments parsed, the inner optional
// holds the theme. True is dark, false is light, and nullopt means no theme was named, whether the
// value is null or missing.
TEST(FrameworkCommands, ReadTheTheme) {
    EXPECT_EQ(parse_theme_args(R"({"label":"main","value":"dark"})").value(), std::optional<bool>(true));
    EXPECT_EQ(parse_theme_args(R"({"value":"light"})").value(), std::optional<bool>(false));
    EXPECT_EQ(parse_theme_args(R"({"label":"main","value":null})").value(), std::nullopt);
    EXPECT_EQ(parse_theme_args(R"({})").value(), std::nullopt);
    EXPECT_FALSE(parse_theme_args(R"({"value":"Dark"})"));
    EXPECT_FALSE(parse_theme_args(R"({"value":true})"));
    // A label may be left out, as above, but one naming another window fails even when the theme
    // is valid.
    EXPECT_EQ(parse_theme_args(R"({"label":"other","value":"dark"})").error().text, "window not found: other");
}

// The second argument is whether several files could be chosen, and it sets the shape of the
// answer: one path is a bare string when false and a one-element array when true. An empty choice
// is null in both modes, not an empty array.
TEST(FrameworkCommands, AnswerDialogsAsThePageExpects) {
    EXPECT_EQ(open_dialog_answer({}, false), "null");
    EXPECT_EQ(open_dialog_answer({}, true), "null");
    EXPECT_EQ(open_dialog_answer({"/a/b \"c\".epub"}, false), R"("/a/b \"c\".epub")");
    EXPECT_EQ(open_dialog_answer({"/a", "/b"}, true), R"(["/a","/b"])");
    EXPECT_EQ(open_dialog_answer({"/a"}, true), R"(["/a"])");
    EXPECT_EQ(save_dialog_answer(std::nullopt), "null");
    EXPECT_EQ(save_dialog_answer("/tmp/x.epub"), R"("/tmp/x.epub")");
}

// Each letter becomes a two-case bracket set, because glob matching can depend on letter case.
// Digits stay as they are, and a star is bracketed so that it matches a literal star instead of
// anything.
TEST(ExtensionGlob, MatchesAnyLetterCase) {
    EXPECT_EQ(extension_glob("epub"), "*.[eE][pP][uU][bB]");
    EXPECT_EQ(extension_glob("azw3"), "*.[aA][zZ][wW]3");
    EXPECT_EQ(extension_glob("a*"), "*.[aA][*]");
}

}  // namespace
}  // namespace lekta::webview
