#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lekta::app {

// What a book: address path asks for: the open file's id, the entry's path inside the EPUB
// (decoded) and the media type it is served with.
struct BookPath {
    std::int64_t file_id = 0;
    std::string inner;
    std::string_view media_type;
};

// Percent-decodes an address path; escapes that are not two hexadecimal digits stay as they
// are, and bytes that do not form UTF-8 become U+FFFD.
std::string decode_book_path(std::string_view encoded);

// Reads a book: path ("/12/OEBPS/style.css", still percent-encoded), checking in this order:
// a second segment ("no file named"), a media type for the inner path ("not a resource"), a
// signed 64-bit id (the number reading's reason). The error is the text of the 404 answer.
std::expected<BookPath, std::string> read_book_path(std::string_view encoded_path);

}  // namespace lekta::app
