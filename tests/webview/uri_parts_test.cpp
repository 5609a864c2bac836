/*
 * Tests the URI helpers in layers: percent coding of single components, cutting a path out of a
 * URI without decoding it, and turning a file URI into a decoded local path. Failure is reported
 * as nullopt, which keeps it distinct from a valid empty string.
 */
#include <gtest/gtest.h>

#include "webview/uri_parts.hpp"

namespace lekta::webview {
namespace {

// One broken escape refuses the whole text, even after good characters, as in "abc%4". Hex digits
// may be in either case, and a plus stays a plus because this is not form encoding.
TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes) {
    struct Case {
        std::string_view encoded;
        std::optional<std::string> decoded;
    };
    for (const Case& c : {
             Case{"%2Fhome%2Fa%2FLekta%20Library%2F1.jpg", "/home/a/Lekta Library/1.jpg"},
             Case{"%2f%2e%2E", "/.."},
             Case{"a+b", "a+b"},
             Case{"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
             Case{"", ""},
             Case{"%", std::nullopt},
             Case{"%2", std::nullopt},
             Case{"%zz", std::nullopt},
             Case{"abc%4", std::nullopt},
         }) {
        EXPECT_EQ(percent_decode(c.encoded), c.decoded) << c.encoded;
    }
    // An encoded NUL is accepted here, so callers that need a C string or a path must refuse it
    // themselves.
    EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

TEST(PercentEncodeComponent, MatchesTheBrowsersEncodeURIComponent) {
    EXPECT_EQ(percent_encode_component("/home/a b/c#1?.jpg"), "%2Fhome%2Fa%20b%2Fc%231%3F.jpg");
    EXPECT_EQ(percent_encode_component("A-z_0.!~*'()"), "A-z_0.!~*'()");
    EXPECT_EQ(percent_encode_component("\xC3\xA9"), "%C3%A9");
    // Bytes 1 to 255 in a row are not valid UTF-8, so the round trip shows that coding works byte
    // by byte.
    std::string every_byte;
    for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
    EXPECT_EQ(percent_decode(percent_encode_component(every_byte)), every_byte);
}

// The result is still encoded: %2F stays as it is, and the cut comes at the query or fragment. A
// different base gives nullopt.
TEST(PathAfter, CutsTheBaseAndTheQuery) {
    EXPECT_EQ(path_after("ipc://localhost/list_books", "ipc://localhost/"), "list_books");
    EXPECT_EQ(path_after("asset://localhost/%2Fa.jpg?v=2#x", "asset://localhost/"), "%2Fa.jpg");
    EXPECT_EQ(path_after("ipc://evil/list_books", "ipc://localhost/"), std::nullopt);
}

// The host is not checked and repeated leading slashes are kept. A URI without a path gives an
// empty string.
TEST(UriPath, IsThePathWhateverTheHost) {
    EXPECT_EQ(uri_path("book://localhost/12/OEBPS/a%20b.png?x=1"), "/12/OEBPS/a%20b.png");
    EXPECT_EQ(uri_path("book://any-host///12/Style.CSS"), "///12/Style.CSS");
    EXPECT_EQ(uri_path("book://localhost"), "");
    EXPECT_EQ(uri_path("book://localhost?x"), "");
}

// The host must be empty or localhost, and the scheme may be in any letter case. An encoded NUL is
// refused, since file calls would stop there and open /tmp/a instead.
TEST(FileUriToPath, TakesLocalFilesOnly) {
    EXPECT_EQ(file_uri_to_path("file:///home/a/My%20Book.epub"), "/home/a/My Book.epub");
    EXPECT_EQ(file_uri_to_path("file://localhost/tmp/x.pdf"), "/tmp/x.pdf");
    EXPECT_EQ(file_uri_to_path("FILE:///tmp/%C3%A9.txt"), "/tmp/\xC3\xA9.txt");
    EXPECT_EQ(file_uri_to_path("file://server/share/x.epub"), std::nullopt);
    EXPECT_EQ(file_uri_to_path("https://example.invalid/x.epub"), std::nullopt);
    EXPECT_EQ(file_uri_to_path("file:///tmp/a%00b"), std::nullopt);
    EXPECT_EQ(file_uri_to_path("file:///tmp/a%zz"), std::nullopt);
}

}  // namespace
}  // namespace lekta::webview
