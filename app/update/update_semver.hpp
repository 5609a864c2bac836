#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lekta::app {

// A version in the Semantic Versioning 2.0.0 form: MAJOR.MINOR.PATCH, an optional pre-release
// after "-" and optional build metadata after "+". Build metadata takes no part in ordering.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers, in order
    std::vector<std::string> build;

    // Parses the whole text strictly: no leading "v", no blanks, no leading zeros in numbers.
    static std::optional<SemVer> parse(std::string_view text);
};

// Precedence as the standard orders it: a pre-release ranks below its release, numeric
// identifiers below alphanumeric ones, and a longer set of identifiers above its prefix.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace lekta::app
