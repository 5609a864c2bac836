/*
 * Checks two text normalisers against tables of input and expected output. One reduces a loosely
 * written date to its longest usable prefix, the other turns HTML into plain text by dropping
 * tags, decoding character references and collapsing white space. A failing row prints its input,
 * so a table can be extended without naming each case.
 */
#include "core/base/text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lekta {
namespace {

// Precision falls back one step at a time: in 1965-13-01 the month is out of range, so only 1965
// is left, while 1965-08-32 keeps 1965-08. The day is held to a fixed range and not to the length
// of the month, which is why 2023-02-31 passes whole. Years below 1000 give nothing.
TEST(NormalizeDate, KeepsTheLongestValidPrefix) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"999", std::nullopt},
        {"0999", std::nullopt},
        {"c. 1965", std::nullopt},
        {"\xD9\xA1\xD9\xA9\xD9\xA6\xD9\xA5", std::nullopt},  // Arabic-Indic digits
        {" \t1965\xE2\x80\x83 ", "1965"},
        {"1000", "1000"},
        {"1965-13-01", "1965"},
        {"1965-00", "1965"},
        {"1965-8-1", "1965"},
        {"19650801", "1965"},
        {"1965-08", "1965-08"},
        {"1965-08-00", "1965-08"},
        {"1965-08-32", "1965-08"},
        {"1965-08-1", "1965-08"},
        {"1965-08-01T10:00:00Z", "1965-08-01"},
        {"2023-02-31", "2023-02-31"},
        {"\xC2\xA0" "2001-05-07 and more", "2001-05-07"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(normalize_date(input), expected) << "input: " << input;
    }
}

// Decoding is a single pass: &amp;lt; becomes &lt; and stops there, and a decoded &lt;br&gt; is
// text, not a line break. Unknown or malformed references are copied as written. In "a & b<br>c"
// the bytes after the ampersand are taken as a would-be name, so the tag among them survives as
// text.
TEST(HtmlToText, References) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"&AMP; and &copy;", "&AMP; and &copy;"},
        {"&#169; and &#xA9; and &#+169;", "\xC2\xA9 and \xC2\xA9 and \xC2\xA9"},
        {"&#x110000; and &#xD800; and &#x; and &#; and &;", "&#x110000; and &#xD800; and &#x; and &#; and &;"},
        {"&#1234567890;", "&#1234567890;"},
        {"AT&T", "AT&T"},
        {"a & b<br>c", "a & b<br>c"},
        {"&lt;br&gt;", "<br>"},
        {"&hellip;&mdash;&ndash;&ldquo;&rdquo;&lsquo;&rsquo;&quot;&apos;&amp;",
         "\xE2\x80\xA6\xE2\x80\x94\xE2\x80\x93\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x98\xE2\x80\x99\"'&"},
        {"&amp;lt;", "&lt;"},
        {"x&nbsp;y", "x y"},
        {"&#x+a9;", "\xC2\xA9"},
        {"&#x41;&#65;", "AA"},
        {"&#-65;", "&#-65;"},
        // A long name stops at the ninth byte, and the rest is read again as input.
        {"&verylongname<b>x", "&verylongnamex"},
        {"&verylongnam<b>x", "&verylongnamx"},
        {"&\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9;", "&\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9;"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(html_to_text(input), expected) << "input: " << input;
    }
}

// Paragraph breaks come from closing block tags, hence <p>A<p>B gives AB. Line breaks are capped
// at two in a row, so three <br> leave one blank line. A tag runs to the first >, or to the end of
// the input when there is none: "x < y" loses everything after x.
TEST(HtmlToText, TagsAndWhiteSpace) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"<p>One</p><p>Two</p>", "One\n\nTwo"},
        {"<ul><li>One</li><li>Two</li></ul>", "One\n\nTwo"},
        {"A<br>B", "A\nB"},
        {"A<br/>B<BR />C", "A\nB\nC"},
        {"A<br><br><br>B", "A\n\nB"},
        {"<p>A<p>B", "AB"},
        {"<P>Text</P>", "Text"},
        {"<h2>Title</h2>Body", "Title\n\nBody"},
        {"<h7>A</h7>B", "AB"},
        {"<div class=\"x\">A</div><blockquote>B</blockquote>C", "A\n\nB\n\nC"},
        {"x < y", "x"},
        {"<!-- a > b -->", "b -->"},
        {"  Hello \t world&nbsp; ", "Hello world"},
        {"a\r\nb", "a\nb"},
        {"a\xC2\xA0\xE2\x80\xA8  b", "a b"},
        {"<p>  </p><p>\n\n</p>x", "x"},
        {"<//p>A", "A"},
        {"A<b>bold</b> <i>it</i>", "Abold it"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(html_to_text(input), expected) << "input: " << input;
    }
}

TEST(HtmlToText, NulCharacterReferenceIsWritten) {
    // The length 3 is given explicitly because a string built from the bare literal would end at
    // the NUL.
    EXPECT_EQ(html_to_text("a&#0;b"), std::string("a\0b", 3));
}

}  // namespace
}  // namespace lekta
