/*
 * Matches by cutting the pattern and the path at each slash and comparing the parts pairwise.
 */
#include "route_match.hpp"

namespace lekta::test_server {
// The views point into the given text and are valid only as long as it is. A trailing separator
// yields a last empty part: "/v1/" gives "", "v1" and "".
std::vector<std::string_view> split_on(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(separator, start);
        parts.push_back(text.substr(start, found == std::string_view::npos ? std::string_view::npos : found - start));
        if (found == std::string_view::npos) return parts;
        start = found + 1;
    }
}

// Without a "?" find gives npos, and substr then keeps the whole target.
std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

std::optional<std::vector<std::string>> match_route(std::string_view pattern, std::string_view target) {
    const auto wanted = split_on(pattern, '/');
    const auto given = split_on(target_path(target), '/');
    // Equal counts also make given[i] valid in the loop below.
    if (wanted.size() != given.size()) return std::nullopt;
    std::vector<std::string> captured;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // Captures are copied into strings, so they outlive the target.
        if (wanted[i] == "{}") captured.emplace_back(given[i]);
        else if (wanted[i] != given[i]) return std::nullopt;
    }
    return captured;
}

}  // namespace lekta::test_server
