#pragma once

// Matching a raw request target against a route pattern such as "/v1/devices/{}". Each "{}"
// stands for one path segment, taken as it was sent (not percent-decoded) and possibly empty,
// so "DELETE /v1/devices/" reaches its route with the id "". A query string is not matched.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lekta::test_server {

// The segments that stand for the pattern's "{}", or none when the target does not match.
std::optional<std::vector<std::string>> match_route(std::string_view pattern, std::string_view target);

// The parts of the text between the separators; empty parts are kept.
std::vector<std::string_view> split_on(std::string_view text, char separator);

// The target without its query string.
std::string_view target_path(std::string_view target);

}  // namespace lekta::test_server
