/*
 * Tests the text helpers that work on UTF-8 bytes: trimming and splitting at Unicode white space,
 * lower-casing, composition, repair of invalid bytes, and splitting of paths. Most tests are
 * tables of escaped bytes with the expected bytes beside them. The repair is also compared with
 * Python's decoder on pseudo-random input, since its rule for how many replacement characters to
 * write is easy to get subtly wrong.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/base/unicode.hpp"
#include "run_tool.hpp"

namespace lekta {
namespace {

// U+FFFD in UTF-8, the character that stands in for undecodable bytes.
const std::string kReplacement = "\xEF\xBF\xBD";

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Only the ends are touched, so the double space inside "inner  space" stays. An invalid byte is
// not white space and stops the trimming.
TEST(Unicode, TrimRemovesEveryWhiteSpaceCharacterAtBothEnds) {
    struct Case {
        std::string text, trimmed;
    } cases[] = {
        {"  Title \t\n", "Title"},
        {"\xC2\xA0\xE3\x80\x80" "Ada\xE2\x80\xAF\xC2\x85", "Ada"},  // NBSP, ideographic, NNBSP, NEL
        {"\xE1\x9A\x80\xE2\x80\x80x y\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x81\x9F", "x y"},
        {"\x0B\x0C\rinner  space\r", "inner  space"},
        {"\xE2\x80\x8B" "zero width", "\xE2\x80\x8B" "zero width"},  // U+200B is not White_Space
        {"\xFF  ", "\xFF"},                                        // invalid bytes are kept
        {" \t ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

// The words are views into the argument; here that is a string literal, which outlives the
// comparison.
TEST(Unicode, SplitCutsAtWhiteSpaceWithoutEmptyWords) {
    EXPECT_EQ(split_white_space("  LANTERN\xE3\x80\x80marl\t\n x "),
              (std::vector<std::string_view>{"LANTERN", "marl", "x"}));
    EXPECT_TRUE(split_white_space(" \xC2\xA0 ").empty());
    EXPECT_EQ(split_white_space("one"), (std::vector<std::string_view>{"one"}));
}

// Casing depends on context: a capital sigma at the end of a word becomes the final form, but one
// standing alone does not. The result may also outgrow its input: 40 letters of 2 bytes each
// become 120 bytes, so an output buffer sized by the input is too small.
TEST(Unicode, LowerCasingIsFullUnicodeByTheRootLocale) {
    struct Case {
        std::string text, lower;
    } cases[] = {
        {"\xC3\x89MILE Varenne", "\xC3\xA9mile varenne"},                       // ÉMILE
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ -> οδος
        {"\xCE\xA3\xCE\x91 \xCE\xA3", "\xCF\x83\xCE\xB1 \xCF\x83"},                // lone sigma stays σ
        {"\xC4\xB0", "i\xCC\x87"},  // İ lowers to two code points, not the Turkish dotless form
        {"ABC", "abc"},
        {"a\xFF", "a" + kReplacement},
        {"", ""},
        // Longer lowered than the text itself, in UTF-16 too.
        {repeat("\xC4\xB0", 40), repeat("i\xCC\x87", 40)},
    };
    for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.text), c.lower) << c.text;
}

// Bytes outside ASCII are compared as they are, so a capital and a small accented E count as
// different here even though unicode_lower() would join them.
TEST(Unicode, AsciiFoldingLeavesOtherLettersAlone) {
    EXPECT_TRUE(ascii_equal_ignore_case("MARLOW", "Marlow"));
    EXPECT_FALSE(ascii_equal_ignore_case("MARLOW ", "Marlow"));
    EXPECT_FALSE(ascii_equal_ignore_case("\xC3\x89MILE", "\xC3\xA9mile"));
    EXPECT_EQ(ascii_lower("SF \xC3\x89"), "sf \xC3\x89");
}

// The rule decides how many marks appear: a sequence that is merely cut off gives one, while E0 80
// 80 gives three, because 80 may not follow E0 and each byte then stands alone. Literals are split
// before a letter such as b, which would otherwise be read as part of the hex escape.
TEST(Unicode, LossyUtf8ReplacesEachMaximalInvalidSubpartOnce) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"plain \xC3\xA9", "plain \xC3\xA9"},
        {"a\xFF" "b", "a" + kReplacement + "b"},
        {"\xF0\x9F\x98", kReplacement},                     // cut-off four-byte sequence
        {"\xE2\x82" "a", kReplacement + "a"},
        {"\xE0\x80\x80", repeat(kReplacement, 3)},           // overlong: the lead alone is a subpart
        {"\xED\xA0\x80", repeat(kReplacement, 3)},           // surrogate
        {"\xC0\xAF", repeat(kReplacement, 2)},
        {"\xF4\x90\x80\x80", repeat(kReplacement, 4)},       // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.bytes), c.text);
        // Text is valid exactly when the repair changes nothing, so the same table also serves the
        // validity check.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
    }
}

// Python decodes with the same "maximal subpart" practice; random bytes near the UTF-8 edges
// must give the same text.
TEST(Unicode, LossyUtf8AgreesWithPythonOnRandomBytes) {
    // These bytes lie at or next to the limits where the decoder's decision changes, so short
    // random strings hit the edge cases often.
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                   0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(3);
    std::vector<std::string> samples;
    std::string input;
    static constexpr char hex[] = "0123456789abcdef";
    for (int n = 0; n < 500; ++n) {
        std::string bytes;
        // A sample has 0 to 9 bytes, so the empty string is covered too.
        for (int i = static_cast<int>(random() % 10); i > 0; --i) bytes += static_cast<char>(edges[random() % sizeof edges]);
        samples.push_back(bytes);
        // The loop variable is unsigned because a negative char shifted right would give a
        // negative index into hex.
        for (unsigned char c : bytes) {
            input += hex[c >> 4];
            input += hex[c & 0xF];
        }
        // One line per sample, with an empty line for an empty one. The script drops just the
        // piece after the last newline, which keeps the number of samples equal on both sides.
        input += "\n";
    }
    const std::string expected = testing::run_python(R"py(
import sys
for line in sys.stdin.read().split("\n")[:-1]:
    sys.stdout.buffer.write(bytes.fromhex(line).decode("utf-8", "replace").encode("utf-8") + b"\xff")
)py",
                                                     input);
    std::string actual;
    // FF never occurs in UTF-8, so it marks the end of a sample without ambiguity and differences
    // cannot cancel out across neighbours.
    for (const auto& bytes : samples) actual += lossy_utf8(bytes) + "\xff";
    EXPECT_EQ(actual, expected);
}

// Composition also repairs invalid bytes. In the last case 30 characters of 2 bytes become 30
// pairs of 4 bytes, 60 bytes growing to 120.
TEST(Unicode, NfcComposes) {
    EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(nfc("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(nfc(""), "");
    EXPECT_EQ(nfc("a\xFF"), "a" + kReplacement);
    // A character that composition excludes comes out longer than it went in.
    EXPECT_EQ(nfc(repeat("\xCD\x84", 30)), repeat("\xCC\x88\xCC\x81", 30));
}

// The reading is purely textual: repeated slashes and inner dots vanish, a leading dot stays, and
// .. is kept because resolving it would need the file system, where the folder before it may be a
// link.
TEST(Unicode, PathComponentsFollowThePlatformReading) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(path_components("/lib//books/./ab/x.epub"), (V{"/", "lib", "books", "ab", "x.epub"}));
    EXPECT_EQ(path_components("/lib/a/../b/"), (V{"/", "lib", "a", "..", "b"}));
    EXPECT_EQ(path_components("./a/."), (V{".", "a"}));
    EXPECT_EQ(path_components("a//b"), (V{"a", "b"}));
    EXPECT_EQ(path_components("//"), (V{"/"}));
    EXPECT_TRUE(path_components("").empty());
    EXPECT_EQ(path_text("/x/\xFF.epub"), "/x/" + kReplacement + ".epub");
}

}  // namespace
}  // namespace lekta
