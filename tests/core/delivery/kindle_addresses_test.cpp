/*
 * Checks the rule for the list of Kindle addresses, from the count down to the single address, by
 * comparing the message shown to the user. Each case gives a list and either "ok" or the exact
 * error text.
 */
#include "core/delivery/kindle_addresses.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lekta {
namespace {

// Folds both outcomes into one string so that a table can hold them; "ok" stands for success.
std::string checked(const std::vector<std::string>& addresses) {
    auto result = check_kindle_addresses(addresses);
    return result ? "ok" : result.error();
}

TEST(KindleAddresses, TheRuleForOneToThreeAddresses) {
    const std::string not_kindle = " is not a Kindle address. It should end in @kindle.com.";
    // What follows the last at sign must be kindle.com or end in .kindle.com, and something must
    // stand before it. So a trailing space fails, being part of the domain, while a leading one
    // passes, and notkindle.com fails for want of the dot.
    const struct {
        std::vector<std::string> addresses;
        std::string expected;
    } cases[] = {
        {{}, "Enter your Kindle's email address."},
        {{"a@kindle.com", "b@kindle.com", "c@kindle.com"}, "ok"},
        // The count is checked before any address, even four valid ones.
        {{"a@kindle.com", "b@kindle.com", "c@kindle.com", "d@kindle.com"}, "Lekta can send to three Kindles at most."},
        {{"x", "y", "z", "w"}, "Lekta can send to three Kindles at most."},
        {{"Reader@KINDLE.COM"}, "ok"},
        {{"reader@free.Kindle.com"}, "ok"},
        {{"reader@a.b.kindle.com"}, "ok"},
        // The last at sign splits the address.
        {{"a@b@kindle.com"}, "ok"},
        {{"a@kindle.com@example.org"}, "a@kindle.com@example.org" + not_kindle},
        {{"@kindle.com"}, "@kindle.com" + not_kindle},
        {{"reader@kindle.com "}, "reader@kindle.com " + not_kindle},
        {{" reader@kindle.com"}, "ok"},
        {{"reader@notkindle.com"}, "reader@notkindle.com" + not_kindle},
        {{"reader@.kindle.com"}, "ok"},
        {{"reader@kindle.com.evil"}, "reader@kindle.com.evil" + not_kindle},
        {{"kindle.com"}, "kindle.com" + not_kindle},
        {{""}, not_kindle},
        // The first failing address in list order is named.
        {{"ok@kindle.com", "first@example.org", "second@example.org"}, "first@example.org" + not_kindle},
        // Full Unicode lower-casing: the Kelvin sign lower-cases to k.
        {{"reader@\u212Aindle.com"}, "ok"},
    };
    for (const auto& [addresses, expected] : cases) {
        // The brackets keep empty addresses and stray spaces visible in a failure message.
        std::string shown;
        for (const auto& address : addresses) shown += "[" + address + "]";
        EXPECT_EQ(checked(addresses), expected) << shown;
    }
}

}  // namespace
}  // namespace lekta
