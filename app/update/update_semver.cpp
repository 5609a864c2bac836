/*
 * Parses version strings and orders them by precedence. Parsing cuts the text from the right, the
 * build part first and then the prerelease, which leaves the three core numbers. Comparison goes
 * through the core numbers and then the prerelease identifiers, and relies on parsing having
 * refused numeric identifiers with leading zeros. The build part is stored but does not affect the
 * order.
 */
#include "app/update/update_semver.hpp"

#include <algorithm>
#include <charconv>

namespace lekta::app {
namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// A numeric part: digits only, no leading zero unless it is "0", and it must fit.
std::optional<std::uint64_t> read_number(std::string_view text) {
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    // 18446744073709551616, one past the largest 64-bit value, gives an error here instead of
    // wrapping.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Empty pieces are kept, so that callers can refuse them: "a..b" gives "a", "" and "b", and an
// empty text gives one empty piece.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool a_numeric = is_digits(a);
    const bool b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // Equal-length digit strings without leading zeros order like their numbers,
        // so no conversion (and no overflow) is needed.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // A numeric identifier ranks below one with letters or dashes, so "1" comes before "alpha".
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    // Plain character order, in which capitals come before small letters: "RC" is below "beta".
    return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer version;
    // The build part is cut off first because it may contain dashes: the one in "1.0.0+a-b" must
    // not start a prerelease.
    const std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        for (std::string_view part : split_dots(text.substr(plus + 1))) {
            if (!is_identifier(part)) return std::nullopt;
            version.build.emplace_back(part);
        }
        text = text.substr(0, plus);
    }
    // Only the first dash separates, so "1.0.0-x-y" has the single prerelease identifier "x-y".
    const std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        for (std::string_view part : split_dots(text.substr(dash + 1))) {
            // "rc.01" is refused for its second identifier, while "01a" passes because it is not a
            // number.
            if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part.front() == '0'))
                return std::nullopt;
            version.prerelease.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    const std::vector<std::string_view> core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    const auto major = read_number(core[0]);
    const auto minor = read_number(core[1]);
    const auto patch = read_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    // true orders after false, so the version without a prerelease is the greater: 1.0.0 comes
    // after 1.0.0-rc. Two empty lists are equal.
    if (a.prerelease.empty() || b.prerelease.empty())
        return a.prerelease.empty() <=> b.prerelease.empty();
    const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto order = compare_identifier(a.prerelease[i], b.prerelease[i]); order != 0) return order;
    }
    // When all shared identifiers are equal the longer list ranks higher, so alpha is below
    // alpha.1.
    return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace lekta::app
