#include "route_match.hpp"

namespace lekta::test_server {
namespace {

std::vector<std::string_view> split_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        segments.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return segments;
        start = slash + 1;
    }
}

}  // namespace

std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

std::optional<std::vector<std::string>> match_route(std::string_view pattern, std::string_view target) {
    const auto wanted = split_segments(pattern);
    const auto given = split_segments(target_path(target));
    if (wanted.size() != given.size()) return std::nullopt;
    std::vector<std::string> captured;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i] == "{}") captured.emplace_back(given[i]);
        else if (wanted[i] != given[i]) return std::nullopt;
    }
    return captured;
}

}  // namespace lekta::test_server
