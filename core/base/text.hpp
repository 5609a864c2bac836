#pragma once

// Pure text helpers of the book-file code: the one stored form of a publication date, and
// book descriptions in HTML turned into plain text.

#include <optional>
#include <string>
#include <string_view>

namespace lekta {

// The longest usable date prefix of the trimmed text, as YYYY, YYYY-MM or YYYY-MM-DD;
// nothing when the text does not begin with a four-digit year of at least 1000.
// Whatever follows the prefix (a time, a zone) is ignored; the day is not checked
// against the length of its month.
std::optional<std::string> normalize_date(std::string_view text);

// Plain text with paragraph breaks from HTML: a few references are decoded, br, li and
// block end tags become line breaks, every other tag goes, white space is collapsed, and
// no more than one empty line stands in a row.
std::string html_to_text(std::string_view html);

}  // namespace lekta
