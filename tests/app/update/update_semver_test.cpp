/*
 * Checks SemVer::parse, which splits a version text into numbers and identifiers or refuses it,
 * and compare_precedence, which ranks two parsed versions.
 */
#include "app/update/update_semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lekta::app {
namespace {

TEST(UpdateSemVer, ReadsTheStandardFormsAndRefusesOthers) {
    // 18446744073709551615 is the largest 64-bit unsigned number. The list of refused texts holds
    // the number one higher, which must fail instead of wrapping round to 0.
    for (const char* good : {"0.0.0", "1.6.0", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                             "1.0.0-x.7.z.92", "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
                             "18446744073709551615.0.0"}) {
        EXPECT_TRUE(SemVer::parse(good)) << good;
    }
    // Leading zeros are refused in the three numbers and in numeric prerelease identifiers, so
    // "1.6.0-01" fails while "1.0.0-0.3.7" above, with a plain 0, passes.
    for (const char* bad : {"", "1", "1.6", "1.6.0.1", "v1.6.0", " 1.6.0", "1.6.0 ", "01.6.0", "1.06.0", "1.6.00",
                            "1.6.0-", "1.6.0+", "1.6.0-01", "1.6.0-a..b", "1.6.0+a..b", "1.6.0-a_b", "1.-1.0",
                            "18446744073709551616.0.0", "1.6.0-é"}) {
        EXPECT_FALSE(SemVer::parse(bad)) << bad;
    }
}

TEST(UpdateSemVer, KeepsTheParts) {
    const auto version = SemVer::parse("2.13.4-rc.1+build.7");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->major, 2u);
    EXPECT_EQ(version->minor, 13u);
    EXPECT_EQ(version->patch, 4u);
    // Identifiers are split at the dots and stay text, even when they are numeric like "1".
    EXPECT_EQ(version->prerelease, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(version->build, (std::vector<std::string>{"build", "7"}));
}

TEST(UpdateSemVer, OrdersByPrecedence) {
    // Each ranks strictly below the next.
    const std::vector<std::string> ascending = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
        "1.0.0-rc.1",  "1.0.0",         "1.0.1",            "1.1.0",      "1.6.0",        "1.10.0",
        "2.0.0",       "18446744073709551615.0.0"};
    // Each neighbouring pair is compared in both directions. The list has pairs that plain text
    // order would get wrong: "beta.2" comes before "beta.11", and "1.6.0" before "1.10.0".
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(ascending[i] + " < " + ascending[i + 1]);
        const auto lower = SemVer::parse(ascending[i]);
        const auto higher = SemVer::parse(ascending[i + 1]);
        ASSERT_TRUE(lower && higher);
        EXPECT_TRUE(compare_precedence(*lower, *higher) < 0);
        EXPECT_TRUE(compare_precedence(*higher, *lower) > 0);
    }
}

TEST(UpdateSemVer, BuildMetadataDoesNotRank) {
    // Versions that differ only after the plus sign are equal in rank, although parse keeps the
    // build part.
    EXPECT_TRUE(compare_precedence(*SemVer::parse("1.6.0+a"), *SemVer::parse("1.6.0")) == 0);
    EXPECT_TRUE(compare_precedence(*SemVer::parse("1.6.0-rc.1+x"), *SemVer::parse("1.6.0-rc.1+y")) == 0);
    // Long numeric identifiers compare as numbers, not as text.
    EXPECT_TRUE(compare_precedence(*SemVer::parse("1.0.0-9"), *SemVer::parse("1.0.0-10")) < 0);
}

}  // namespace
}  // namespace lekta::app
