/*
 * Checks the JSON writer against two independent sources: Python's json module, run as a child
 * program, and a slow reference written here one character at a time. Texts travel to and from
 * Python as hexadecimal lines, so that line breaks and control characters inside them cannot upset
 * the line-by-line exchange. Further tests fix the handling of invalid UTF-8, numbers JSON cannot
 * hold, member order and the indented style.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/json_writer.hpp"
#include "core/base/unicode.hpp"
#include "run_tool.hpp"

namespace lekta {
namespace {

// Also used in failure messages, where raw control bytes would be unreadable.
std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned: a negative char shifted right would give a negative index into
    // the digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Empty lines are kept, because each line answers one input; a line break at the very end adds
    // no extra line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Random texts drawn from the characters whose escaping matters: every control character,
// quotation mark, backslash, slash, DEL, C1 controls, line and paragraph separators, BOM,
// letters from two to four UTF-8 bytes.
std::vector<std::string> generated_texts() {
    std::vector<char32_t> pool = {'"', '\\', '/', 0x7F, 0x80, 0x85, 0x9F, 0xA0, 0xE9, 0x3A3, 0x3C2, 0x2028,
                                  0x2029, 0xFEFF, 0xFFFD, 0x4E2D, 0x1F600, 0x10FFFF, 'a', 'Z', ' ', '\''};
    for (char32_t c = 0; c < 0x20; ++c) pool.push_back(c);
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20261216);
    std::vector<std::string> texts = {"", "plain"};
    for (int n = 0; n < 300; ++n) {
        std::string text;
        // Lengths run from 0 to 11, short enough that special characters often stand next to each
        // other or at an end.
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) append_utf8(text, pool[random() % pool.size()]);
        texts.push_back(text);
    }
    return texts;
}

// The string literal the header describes, built one character at a time: invalid UTF-8 is
// replaced first, then each ASCII byte is escaped or kept on its own.
std::string reference_json_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const unsigned char c : lossy_utf8(text)) {
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\b') out += "\\b";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\f') out += "\\f";
        else if (c == '\r') out += "\\r";
        else if (c < 0x20) out += std::string("\\u00") + hex[c >> 4] + hex[c & 0xF];
        else out += static_cast<char>(c);
    }
    return out + "\"";
}

TEST(JsonWriter, StringsMatchPythonsCompactDumps) {
    const auto texts = generated_texts();
    std::string input;
    for (const auto& text : texts) input += to_hex(text) + "\n";
    const auto expected = lines_of(testing::run_python(R"py(
import json, sys
for line in sys.stdin:
    text = bytes.fromhex(line.strip()).decode("utf-8")
    print(json.dumps(text, separators=(",", ":"), ensure_ascii=False).encode("utf-8").hex())
)py",
                                                       input));
    // The counts must agree before the loop indexes both lists; a failed script would give fewer
    // lines.
    ASSERT_EQ(expected.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string written;
        append_json_string(written, texts[i]);
        EXPECT_EQ(to_hex(written), expected[i]) << "text " << to_hex(texts[i]);
    }
}

TEST(JsonWriter, SpecialBytesAreFoundAtEveryPlaceInTheText) {
    // Texts are scanned several bytes at a time. Plain texts of every length from 0 to 40, alone
    // and with a piece that needs care at every offset, put each kind of byte at each place within
    // a word and in the shorter rest at the end. The plain bytes include the neighbours of the
    // special ones.
    const std::string plain = "a !#[]~\x7f" "0Z";
    // The zero byte is built by count, since a literal "\0" would turn into an empty string. ED A0
    // 80 is the encoding of a surrogate, which UTF-8 does not allow although its bytes have the
    // usual pattern.
    const std::vector<std::string> pieces = {
        "\"", "\\", std::string(1, '\0'), "\x1f", "\n", "\x0b",               // escaped
        "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",                    // well-formed, copied
        "\x80", "\xff", "\xc3", "\xe2\x82", "\xf0\x9f\x98", "\xed\xa0\x80",  // invalid, replaced
        "\xc3\xa9\"\n\xff"};
    for (std::size_t length = 0; length <= 40; ++length) {
        std::string filler;
        for (std::size_t i = 0; i < length; ++i) filler += plain[i % plain.size()];
        // For each length there is the plain text plus the 16 pieces at length + 1 offsets: length
        // 2 gives 1 + 16 * 3 = 49 texts.
        std::vector<std::string> texts = {filler};
        for (const auto& piece : pieces)
            for (std::size_t at = 0; at <= length; ++at) texts.push_back(filler.substr(0, at) + piece + filler.substr(at));
        for (const auto& text : texts) {
            const std::string expected = reference_json_string(text);
            // The string starts out non-empty to show that the function appends and leaves what
            // was there.
            std::string written = "x";
            append_json_string(written, text);
            EXPECT_EQ(to_hex(written), to_hex("x" + expected)) << "text " << to_hex(text);
            // Names that need no escape go out by a path of their own.
            JsonWriter w;
            // The same key is written twice, so it is tried both as the first member and after a
            // comma. The writer itself does not refuse the repeat.
            w.begin_object().key(text).integer(0).key(text).null().end_object();
            EXPECT_EQ(to_hex(w.text()), to_hex("{" + expected + ":0," + expected + ":null}")) << "key " << to_hex(text);
        }
    }
}

TEST(JsonWriter, FloatsMatchPythonsShortestForm) {
    // Several values sit on either side of the points where Python changes notation: 1e15 is
    // written out in full but 1e16 as 1e+16, and 1e-4 as 0.0001 but 1e-5 as 1e-05.
    std::vector<double> values = {0.0,  -0.0,   1.0,    2.0,    -3.0,    0.1,    0.25,   3.14,
                                  1e16, 1e15,   9999999999999998.0,     1e-4,   1e-5,   1.5e-7,
                                  5e-324, std::numeric_limits<double>::max(), 123456789012345680.0,
                                  0.30000000000000004, 1e100, -2.5e-300, 100.0, 1e6};
    std::mt19937_64 random(7);
    while (values.size() < 400) {
        // Random bits, not random values, spread the samples over the whole range of exponents.
        // Infinities and NaN also turn up this way and are skipped, since Python writes them as
        // words that are not JSON.
        const double value = std::bit_cast<double>(random());
        if (std::isfinite(value)) values.push_back(value);
    }
    std::string input;
    // The eight raw bytes are sent, so no decimal conversion can change the value on the way. The
    // script unpacks them as little-endian, which has to match the machine running the test.
    for (double value : values) input += to_hex(std::string_view(reinterpret_cast<const char*>(&value), sizeof value)) + "\n";
    const auto expected = lines_of(testing::run_python(R"py(
import json, struct, sys
for line in sys.stdin:
    print(json.dumps(struct.unpack("<d", bytes.fromhex(line.strip()))[0]))
)py",
                                                       input));
    ASSERT_EQ(expected.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(json_float_text(values[i]), expected[i]);
}

// JSON has no form for these values, so null takes their place and the document stays readable.
TEST(JsonWriter, NonFiniteNumbersAreNull) {
    EXPECT_EQ(json_float_text(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(json_float_text(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonWriter, InvalidUtf8IsReplacedNotCopied) {
    std::string out;
    // FF gives one replacement character, and each cut-off sequence gives one for all its bytes
    // together, so six bad bytes become three. The literal is split before b because b would be
    // read as another hexadecimal digit.
    append_json_string(out, "a\xFF\xE2\x82" "b\xF0\x9F\x98");
    EXPECT_EQ(out, "\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
}

TEST(JsonWriter, MembersKeepTheGivenOrderWithoutSpaces) {
    JsonWriter w;
    w.begin_object();
    w.key("z").integer(-1);
    // The number 2.0 keeps its ".0", so a reader can still tell it from a whole number. Commas are
    // placed by the writer, also after a nested container has been closed.
    w.key("a").begin_array().number(2.0).null().boolean(true).begin_object().end_object().end_array();
    w.key("m").optional_string(std::nullopt);
    w.key("n").unsigned_integer(18446744073709551615ull);
    // The text passed to raw appears as it is, so it has to be a complete JSON value already.
    w.key("raw").raw("{\"x\":1}");
    w.end_object();
    EXPECT_EQ(w.text(), R"({"z":-1,"a":[2.0,null,true,{}],"m":null,"n":18446744073709551615,"raw":{"x":1}})");
}

TEST(JsonWriter, PrettyFormMatchesPythonsIndentedDumps) {
    // Nested and empty containers, keys that need escaping, non-ASCII text.
    JsonWriter w(JsonWriter::Style::pretty);
    w.begin_object();
    w.key("version").integer(1);
    w.key("b\"s").begin_array().string("Café").begin_object().end_object().begin_array().end_array().end_array();
    w.key("obj").begin_object().key("x").null().key("y").begin_array().integer(2).end_array().end_object();
    w.key("empty").begin_array().end_array();
    w.end_object();
    // Python parses the writer's own output and writes it again with an indent of 2, so the test
    // fails both when the text is not valid JSON and when its layout differs. Its dict keeps the
    // order of the members.
    const std::string python = testing::run_python(
        "import json, sys\n"
        "v = json.loads(sys.stdin.read(), object_pairs_hook=dict)\n"
        "sys.stdout.write(json.dumps(v, indent=2, ensure_ascii=False))\n",
        w.text());
    EXPECT_EQ(w.text(), python);
    EXPECT_NE(w.text().back(), '\n');
}

TEST(JsonWriter, NlohmannValuesUseTheSameForms) {
    // nlohmann::json sorts its keys, so "a" comes out first although "b" was given first;
    // ordered_json below keeps the given order. The writer follows whichever order the value has.
    nlohmann::json sorted = {{"b", 1.0}, {"a", {1, "x\n"}}};
    nlohmann::ordered_json ordered = {{"b", 1e16}, {"a", nullptr}};
    JsonWriter w;
    w.begin_array().json(sorted).json(ordered).end_array();
    EXPECT_EQ(w.text(), R"([{"a":[1,"x\n"],"b":1.0},{"b":1e+16,"a":null}])");
}

}  // namespace
}  // namespace lekta
