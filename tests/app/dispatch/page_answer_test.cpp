#include "app/dispatch/page_answer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "gunzip.hpp"

namespace lekta::app {
namespace {

using webview::BytesReply;
using webview::CommandReply;
using webview::ErrorReply;
using webview::GzipJsonReply;
using webview::JsonReply;

// A JSON answer from the size on crosses compressed and decodes to the very same text; smaller
// ones, raw bytes and errors (whatever their size) cross as they are.
TEST(AnswerForThePage, CompressesLargeJsonAnswersOnly) {
    const std::string large = "[" + std::string(5000, ' ') + "\"Ærø\"]";
    const std::string below(4999, 'x');

    auto compressed = answer_for_the_page(JsonReply{large}, 5000);
    ASSERT_TRUE(std::holds_alternative<GzipJsonReply>(compressed));
    EXPECT_EQ(testing::gunzip(std::get<GzipJsonReply>(compressed).gzip), large);

    auto small = answer_for_the_page(JsonReply{below}, 5000);
    ASSERT_TRUE(std::holds_alternative<JsonReply>(small));
    EXPECT_EQ(std::get<JsonReply>(small).json, below);

    auto bytes = answer_for_the_page(BytesReply{large, {}}, 5000);
    ASSERT_TRUE(std::holds_alternative<BytesReply>(bytes));
    EXPECT_EQ(std::get<BytesReply>(bytes).bytes, large);

    auto error = answer_for_the_page(ErrorReply{large}, 5000);
    ASSERT_TRUE(std::holds_alternative<ErrorReply>(error));
    EXPECT_EQ(std::get<ErrorReply>(error).text, large);
}

}  // namespace
}  // namespace lekta::app
