/*
 * Runs a table of texts through decode_base64_strict and checks the decoded bytes or the exact
 * error text. Success and failure are folded into one string, so a single comparison covers both.
 */
#include <gtest/gtest.h>

#include "core/base/base64_strict.hpp"

namespace lekta {
namespace {

// The number after "symbol" is the byte's code, and offsets count from zero. In "QR==" the R
// stands for 010001, but a single output byte takes only its top two bits; the four left over are
// not zero, so the text is refused.
TEST(Base64Strict, DecodesCanonicalTextAndNamesEachFault) {
    struct Case {
        std::string text;
        std::string expected;  // the bytes, or "!" and the reason
    } cases[] = {
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"QUJDRA==", "ABCD"},
        {"+/+/", "\xfb\xff\xbf"},
        {"QUJD\nRA==", "!Invalid symbol 10, offset 4."},
        {"QU JD", "!Invalid symbol 32, offset 2."},
        {"QUJ-", "!Invalid symbol 45, offset 3."},
        {"QUJDR", "!Invalid input length: 5"},
        {"Q", "!Invalid input length: 1"},
        {"QQ", "!Invalid padding"},
        {"QQ=", "!Invalid padding"},
        {"QUI", "!Invalid padding"},
        {"QUJ==", "!Invalid symbol 61, offset 3."},
        {"Q===", "!Invalid symbol 61, offset 1."},
        {"=QUJ", "!Invalid symbol 61, offset 0."},
        {"QQ==QUJD", "!Invalid symbol 61, offset 2."},
        {"QQ=A", "!Invalid symbol 61, offset 2."},
        {"QR==", "!Invalid last symbol 82, offset 1."},
        {"QUJ=", "!Invalid last symbol 74, offset 2."},
    };
    for (const auto& c : cases) {
        auto decoded = decode_base64_strict(c.text);
        EXPECT_EQ(decoded ? *decoded : "!" + decoded.error(), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace lekta
