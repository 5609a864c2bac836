#include "core/base/gzip_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "gunzip.hpp"

namespace lekta {
namespace {

std::string listing_like(std::size_t books) {
    std::string text = "[";
    for (std::size_t i = 0; i < books; ++i) {
        if (i) text += ",";
        text += R"({"id":)" + std::to_string(i) + R"(,"title":"Harbour )" +
                std::to_string(i * 7919 % 1000) +
                R"( — Ærø","authors":["Ана Ковач"],"tags":["sea","night"]})";
    }
    return text + "]";
}

std::string random_bytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// One gzip member that decodes to the text, whether it was made in one part or in several
// (the parts' blocks joined, their checksums combined), for text that shrinks and text that
// does not.
TEST(GzipText, OneMemberThatDecodesToTheText) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t spread_from;
    };
    const Case cases[] = {
        {"empty", "", 1 << 20},
        {"one byte", "x", 1 << 20},
        {"small, in one part", listing_like(20), 1 << 20},
        {"small, in parts", listing_like(20), 16},
        {"a large listing, in parts", listing_like(60000), 1 << 20},
        {"random bytes, in parts", random_bytes(3 << 20), 1 << 20},
    };
    for (const Case& c : cases) {
        auto gzip = gzip_text(c.text, c.spread_from);
        ASSERT_TRUE(gzip.has_value()) << c.what;
        EXPECT_TRUE(testing::gunzip(*gzip) == c.text) << c.what;
    }
    auto listing = listing_like(60000);
    auto gzip = gzip_text(listing);
    ASSERT_TRUE(gzip.has_value());
    EXPECT_LT(gzip->size(), listing.size() / 4);
}

}  // namespace
}  // namespace lekta
