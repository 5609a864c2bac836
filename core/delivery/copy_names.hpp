#pragma once

// Names for the copies of one delivery: "{stem}.{ext}", and "{stem} ({n}).{ext}" from n = 2
// while a name is taken, where names that differ only in letter case (full Unicode lower
// case) count as the same.

#include <set>
#include <string>
#include <string_view>

namespace lekta {

class CopyNames {
public:
    // The first free name for the stem and extension; it is taken from then on.
    std::string take(std::string_view stem, std::string_view extension);

private:
    std::set<std::string> used_;  // lower case
};

}  // namespace lekta
