/*
 * Follows a page request over the ipc scheme: the method and origin are checked, the command name
 * is taken from the URI, and the command's reply becomes an HTTP answer. Refusals carry an HTTP
 * status, so each step can be tested without a running webview.
 */
#include <gtest/gtest.h>

#include "webview/command.hpp"
#include "webview/ipc_request.hpp"

namespace lekta::webview {
namespace {

TEST(CheckIpcRequest, ServesOnlyPostFromThePage) {
    struct Case {
        std::string_view method;
        std::optional<std::string_view> origin;
        int status;  // 0: served
    };
    // A wrong method gives 405 and a wrong or missing origin 403. Methods are case-sensitive, so
    // "post" is refused. The origin must equal the page's in full; the last case would pass a
    // prefix comparison. Browsers send the text "null" for opaque origins such as sandboxed
    // frames.
    for (const Case& c : {
             Case{"POST", "lekta://localhost", 0},
             Case{"GET", "lekta://localhost", 405},
             Case{"OPTIONS", "lekta://localhost", 405},
             Case{"post", "lekta://localhost", 405},
             Case{"POST", std::nullopt, 403},
             Case{"POST", "null", 403},
             Case{"POST", "book://localhost", 403},
             Case{"POST", "http://localhost:1420", 403},
             Case{"POST", "lekta://localhost.evil", 403},
         }) {
        auto result = check_ipc_request(c.method, c.origin, "lekta://localhost");
        if (c.status == 0) {
            EXPECT_TRUE(result) << c.method << " " << c.origin.value_or("(none)");
        } else {
            ASSERT_FALSE(result) << c.method << " " << c.origin.value_or("(none)");
            EXPECT_EQ(result.error().status, c.status);
        }
    }
}

// The name is decoded after the base is cut, so %3A and %7C become the colon and bar of a plugin
// command. An empty name or another host gives 404, a broken escape or an encoded NUL 400.
TEST(CommandNameFromUri, DecodesTheNameSegment) {
    EXPECT_EQ(command_name_from_uri("ipc://localhost/list_books").value(), "list_books");
    EXPECT_EQ(command_name_from_uri("ipc://localhost/plugin%3Awindow%7Cset_theme").value(), "plugin:window|set_theme");
    EXPECT_EQ(command_name_from_uri("ipc://localhost/").error().status, 404);
    EXPECT_EQ(command_name_from_uri("ipc://localhost/bad%2").error().status, 400);
    EXPECT_EQ(command_name_from_uri("ipc://localhost/a%00b").error().status, 400);
    EXPECT_EQ(command_name_from_uri("ipc://other/list_books").error().status, 404);
}

TEST(CommandReply, BecomesTheHttpAnswerThePageReads) {
    HttpAnswer value = to_http_answer(JsonReply{"{\"a\":1}"});
    EXPECT_EQ(value.status, 200);
    // Asked for in lower case here and in mixed case below, since HTTP header names ignore letter
    // case.
    EXPECT_EQ(*value.header("content-type"), "application/json");
    EXPECT_EQ(value.body, "{\"a\":1}");
    EXPECT_EQ(value.header("Content-Encoding"), nullptr);

    HttpAnswer compressed = to_http_answer(GzipJsonReply{"\x1f\x8b..."});
    EXPECT_EQ(compressed.status, 200);
    EXPECT_EQ(*compressed.header("Content-Type"), "application/json");
    EXPECT_EQ(*compressed.header("Content-Encoding"), "gzip");
    // The page and the ipc scheme are different origins, so script can read this header only if it
    // is exposed. The body stays compressed.
    EXPECT_EQ(*compressed.header("Access-Control-Expose-Headers"), "Content-Encoding");
    EXPECT_EQ(compressed.body, "\x1f\x8b...");

    // The length is given because the first byte is NUL; built from the bare literal, the string
    // would be empty.
    HttpAnswer bytes = to_http_answer(BytesReply{std::string("\0\xff", 2), {}});
    EXPECT_EQ(bytes.status, 200);
    EXPECT_EQ(*bytes.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(bytes.body, std::string("\0\xff", 2));

    HttpAnswer error = to_http_answer(ErrorReply{"not found: book 9"});
    EXPECT_NE(error.status, 200);
    EXPECT_EQ(*error.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(error.body, "not found: book 9");
}

}  // namespace
}  // namespace lekta::webview
