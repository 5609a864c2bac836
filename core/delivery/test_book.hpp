#pragma once

// The test book: a small EPUB 3 of a title and one paragraph, which the user sends to their
// Kindles to try the delivery before sending real books.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace lekta {

struct TestBook {
    std::string title;
    std::string text;
    std::string language;  // a language code, for dc:language, lang and xml:lang
};

// The book's file name: the title with every slash, colon and backslash made a hyphen-minus,
// then ".epub".
std::string test_book_file_name(std::string_view title);

// The three documents that depend on the book, each on one line; title, text and language
// escaped for the five markup characters. `identifier` is the UUID of dc:identifier.
std::string test_book_package(const TestBook& book, std::string_view identifier);
std::string test_book_navigation(const TestBook& book);
std::string test_book_text(const TestBook& book);

// Writes the book as a new file at `path` (replacing one that is there): "mimetype" stored,
// then the container, package, navigation and text documents and the cover, DEFLATE at the
// default level, every entry dated 1980-01-01 00:00:00, with a fresh identifier. Io when the
// file cannot be created or written, Zip when the archive cannot be started or finished.
CoreResult<void> write_test_book(const std::filesystem::path& path, const TestBook& book, std::string_view cover_jpeg);

}  // namespace lekta
