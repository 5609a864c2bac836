/*
 * Checks, by tables of input and expected result, how free text is turned into file names and how
 * an extension is taken from a path. Text that leaves nothing usable gets a fixed substitute:
 * "Untitled" for names and "bin" for extensions.
 */
#include "core/base/file_names.hpp"

#include <gtest/gtest.h>

namespace lekta {
namespace {

// In ". . ." the first point goes, then the space it leaves at the front, and the remaining ". ."
// stays. In " ... \t" nothing is left after both steps, so the substitute is used.
TEST(CleanFileNamePart, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"a/b:c\\d", "a-b-c-d"},
        {"Title\twith tab", "Title with tab"},
        {" ... \t", "Untitled"},
        {". . .", ". ."},  // only the points at the very start go
        {"", "Untitled"},
        {"  .hidden", "hidden"},
        {"..  name ", "name"},
        {"\u00a0Name\u3000", "Name"},
        {"ctrl\x7f\xc2\x85x", "ctrl  x"},
        {"Война и мир", "Война и мир"},
        {"Émile <Zola>?", "Émile <Zola>?"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(clean_file_name_part(text), expected) << text;
}

TEST(CleanFileNamePart, CutsToTwoHundredBytesOnCharacterBoundaries) {
    std::string two_byte;
    // Each letter takes two bytes, so the 600 bytes are cut to exactly 100 letters.
    for (int i = 0; i < 300; ++i) two_byte += "é";
    EXPECT_EQ(clean_file_name_part(two_byte), two_byte.substr(0, 200));
    EXPECT_EQ(clean_file_name_part(std::string(201, 'a')), std::string(200, 'a'));
    // White space left at the end by the cut stays.
    EXPECT_EQ(clean_file_name_part(std::string(199, 'a') + "  b"), std::string(199, 'a') + " ");
    // The euro sign takes three bytes, at offsets 199 to 201. A cut at 200 would split it, so the
    // whole sign is dropped and 199 bytes remain.
    std::string three_byte = std::string(199, 'a') + "€";
    EXPECT_EQ(clean_file_name_part(three_byte), std::string(199, 'a'));
}

// A lone "?" becomes "-", which is a usable name, while a lone "." is removed as a trailing point
// and leaves nothing.
TEST(SafeFileName, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"What? <Really>*", "What- -Really--"},
        {"Ends with point. ", "Ends with point"},
        {"Pipe|\"quote\"", "Pipe--quote-"},
        {".", "Untitled"},
        {"?", "-"},
        {"name...", "name"},
        {"Ça va", "Ça va"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(safe_file_name(text), expected) << text;
}

// Up to eight ASCII letters or digits after the last point are accepted, with their case kept;
// nine are too many. A point in a folder name, as in "dir.old/file", does not count.
TEST(ExtensionOrBin, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"books/ab/x.epub", "epub"}, {"Book.EPUB", "EPUB"},        {"a.tar.gz", "gz"},
        {".hidden", "hidden"},       {"readme", "bin"},            {"name.", "bin"},
        {"x.12345678", "12345678"},  {"x.123456789", "bin"},       {"x.a b", "bin"},
        {"x.a-b", "bin"},            {"x.é", "bin"},               {"dir.old/file", "bin"},
        {"C:\\books\\y.pdf", "pdf"}, {"", "bin"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(extension_or_bin(path), expected) << path;
}

}  // namespace
}  // namespace lekta
