#include "app/commands/book_scheme_handler.hpp"

#include <charconv>

#include "app/dispatch/blocking_pool.hpp"
#include "app/commands/book_open_commands.hpp"
#include "core/books/epub_entries.hpp"
#include "core/base/unicode.hpp"

namespace lekta::app {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

webview::HttpAnswer with_common_headers(webview::HttpAnswer answer) {
    answer.headers.emplace_back("Access-Control-Allow-Origin", "*");
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return answer;
}

webview::HttpAnswer not_found(std::string text) {
    return with_common_headers(webview::HttpAnswer{404, {}, std::move(text)});
}

// The reason texts of a signed 64-bit decimal that does not read.
std::expected<std::int64_t, std::string> read_file_id(std::string_view text) {
    if (text.empty()) return std::unexpected("cannot parse integer from empty string");
    std::string_view digits = text;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected("invalid digit found in string");
    for (char c : digits)
        if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
    std::int64_t value = 0;
    const std::string signed_text = (negative ? "-" : "") + std::string(digits);
    const auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    if (error == std::errc::result_out_of_range || end != signed_text.data() + signed_text.size()) {
        return std::unexpected(negative ? "number too small to fit in target type"
                                        : "number too large to fit in target type");
    }
    return value;
}

}  // namespace

std::string decode_book_path(std::string_view encoded) {
    std::string bytes;
    bytes.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            const int high = hex_value(encoded[i + 1]);
            const int low = hex_value(encoded[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(encoded[i]);
    }
    return lossy_utf8(bytes);
}

webview::HttpAnswer book_resource_answer(const OpenBooks& open_books, std::string_view encoded_path) {
    const std::string decoded = decode_book_path(encoded_path);
    std::string_view rest = decoded;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return not_found("no file named");
    const std::string_view id_text = rest.substr(0, slash);
    const std::string_view inner = rest.substr(slash + 1);
    const auto media_type = media_type_for_path(inner);
    if (!media_type) return not_found("not a resource");
    const auto file_id = read_file_id(id_text);
    if (!file_id) return not_found(file_id.error());
    auto bytes = read_open_book_entry(open_books, *file_id, inner);
    if (!bytes) return not_found(bytes.error());
    return with_common_headers(webview::bytes_answer(std::string(*media_type), std::move(*bytes)));
}

void BookResourceHandler::handle(webview::BookRequest request) {
    BlockingPool::shared().submit([state = state_, request = std::move(request)] {
        request.responder.answer(book_resource_answer(state->open_books, request.path));
    });
}

}  // namespace lekta::app
