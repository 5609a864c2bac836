/*
 * Looks up headers and builds the short answers held in memory. Names are folded for ASCII letters
 * alone, so the process locale has no say in a match.
 */
#include "webview/http_answer.hpp"

#include <algorithm>

namespace lekta::webview {

namespace {

bool equal_ascii_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The size check comes first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

const std::string* HttpAnswer::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equal_ascii_case(key, name)) return &value;
    // Null means no such header; a found pointer stays valid only while the header list is
    // unchanged.
    return nullptr;
}

HttpAnswer text_answer(int status, std::string text) {
    return HttpAnswer{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text), {}};
}

HttpAnswer bytes_answer(std::string content_type, std::string bytes) {
    return HttpAnswer{200, {{"Content-Type", std::move(content_type)}}, std::move(bytes), {}};
}

}  // namespace lekta::webview
