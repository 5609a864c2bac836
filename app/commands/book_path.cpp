/*
 * Turns the path of a book: address into a file id, an inner path and a media type. The path is
 * decoded as a whole, split at the first slash after the leading ones, and its two parts are
 * checked separately. A failed check returns its reason at once, and no file is touched here.
 */
#include "app/commands/book_path.hpp"

#include <charconv>

#include "core/base/percent_encoding.hpp"
#include "core/base/unicode.hpp"
#include "core/books/epub_entries.hpp"

namespace lekta::app {

namespace {

// The reason texts of a signed 64-bit decimal that does not read.
std::expected<std::int64_t, std::string> read_file_id(std::string_view text) {
    if (text.empty()) return std::unexpected("cannot parse integer from empty string");
    std::string_view digits = text;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    // A lone "+" or "-" has no digits left and is refused here.
    if (digits.empty()) return std::unexpected("invalid digit found in string");
    for (char c : digits)
        if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
    std::int64_t value = 0;
    // std::from_chars takes a minus but no plus, so only the minus is put back: "+12" is read as
    // "12", "-5" as "-5".
    const std::string signed_text = (negative ? "-" : "") + std::string(digits);
    const auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    // The text holds only digits by now, so what fails here is the range: 9223372036854775807
    // reads, one more is too large.
    if (error == std::errc::result_out_of_range || end != signed_text.data() + signed_text.size()) {
        return std::unexpected(negative ? "number too small to fit in target type"
                                        : "number too large to fit in target type");
    }
    return value;
}

}  // namespace

// Percent-decoding comes first because the escapes may themselves produce bytes that are not
// UTF-8.
std::string decode_book_path(std::string_view encoded) { return lossy_utf8(percent_decode_lenient(encoded)); }

std::expected<BookPath, std::string> read_book_path(std::string_view encoded_path) {
    // Decoding before the split makes an escaped slash count as a separator: "12%2Fa.css" gives id
    // 12 and inner path "a.css".
    const std::string decoded = decode_book_path(encoded_path);
    std::string_view rest = decoded;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::unexpected("no file named");
    const std::string_view id_text = rest.substr(0, slash);
    const std::string_view inner = rest.substr(slash + 1);
    const auto media_type = media_type_for_path(inner);
    if (!media_type) return std::unexpected("not a resource");
    const auto file_id = read_file_id(id_text);
    if (!file_id) return std::unexpected(file_id.error());
    return BookPath{*file_id, std::string(inner), *media_type};
}

}  // namespace lekta::app
