#pragma once

// Which stored file of a book leaves the library for a reading device, and why a book has
// none: the first file of each format in an order of preference that is not protected and is
// still on disk.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/db/records.hpp"

namespace lekta {

// A format that a device takes, with the extension its copies get.
struct SendableFormat {
    Format format;
    std::string_view extension;
};

struct ChosenFile {
    const BookFile* file;
    std::string_view extension;
};

// For each format in order, the book's first file of that format without protection, taken
// when its path names a regular file (links followed); later files of the same format are
// never tried. None when no format gives a file.
std::optional<ChosenFile> choose_book_file(const Book& book, std::span<const SendableFormat> formats);

// The line for a book without a file to go: "\"{title}\" {reason}". The reason comes from
// the book's first file of the first format that it has, whatever its protection: DRM, a
// file that cannot be read, or a file missing on disk; `no_file_reason` when it has none.
std::string refusal_text(const Book& book, std::span<const SendableFormat> formats, std::string_view no_file_reason);

}  // namespace lekta
