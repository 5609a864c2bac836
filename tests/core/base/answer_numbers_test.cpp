/*
 * Checks the text that answer_float_text gives for doubles, first against a table of chosen values
 * and then by reading random values back.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/base/answer_numbers.hpp"

namespace lekta {
namespace {

// The table sits on both edges: 0.00001 and 1e15 are still written plainly, 1e-6 and 1e16 are not.
// Whole numbers keep a .0, negative zero keeps its sign, and infinity and NaN become null.
TEST(AnswerNumbers, PlainBetweenExponentsMinusFiveAndFifteen) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},          {-0.0, "-0.0"},        {2.0, "2.0"},
        {2.5, "2.5"},          {0.5, "0.5"},          {1234.5, "1234.5"},
        {0.995, "0.995"},      {0.00001, "0.00001"},  {0.000015, "0.000015"},
        {0.000001, "1e-6"},    {1.5e-7, "1.5e-7"},    {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},  {1e16, "1e16"},
        {1.5e16, "1.5e16"},    {-2.5e-300, "-2.5e-300"}, {0.1, "0.1"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(answer_float_text(c.value), c.text) << c.value;
}

TEST(AnswerNumbers, EveryTextReadsBackAsTheSameValue) {
    // The fixed seed repeats the same bit patterns on each run.
    std::mt19937_64 random(11);
    for (int i = 0; i < 2000; ++i) {
        const double value = std::bit_cast<double>(random());
        // Infinities and NaNs are passed over, since their text is no number.
        if (!std::isfinite(value)) continue;
        const std::string text = answer_float_text(value);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, value) << text;
        EXPECT_EQ(text.find('+'), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace lekta
