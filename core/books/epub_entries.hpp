#pragma once

// What the page's reader gets of an EPUB without unpacking it: the package document with
// the sizes of all files when a book is opened, then single entries by their path.

#include "core/base/error.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lekta {

struct OpenedBook {
    std::int64_t file_id = 0;   // as the caller passed it (negative for a borrowed book)
    std::string opf_path;       // as the container names it
    std::string opf;            // the package document, without leading U+FEFF
    // Every file entry by its raw name, with its uncompressed size; no folders or links.
    std::map<std::string, std::uint64_t> sizes;
};

// Opens the EPUB for the reader. Io, Zip (also for any entry whose local header is
// damaged), Xml or Invalid.
CoreResult<OpenedBook> read_epub_package(const std::filesystem::path& path, std::int64_t file_id);

// The decompressed content of the entry named exactly entry_path (nothing normalised).
// Zip "specified file not found in archive" when missing; Invalid "{} is too large to
// show" above 64 MiB; Io when a read or its checksum fails.
CoreResult<std::string> read_book_entry(const std::filesystem::path& path, std::string_view entry_path);

// The media type the book: scheme serves an entry with, by the extension of the whole
// path (ASCII case ignored): style sheets, images and fonts only.
std::optional<std::string_view> media_type_for_path(std::string_view path);

}  // namespace lekta
