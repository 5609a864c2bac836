#pragma once

// Copies of book files that leave the library. An EPUB without DRM gets a package document
// that carries the book's current metadata and, when the book has a cover file, that cover;
// every other entry is copied as stored. Any other file, and an EPUB whose edit fails, is
// copied byte for byte, and a note then says why the edits are missing.

#include "core/books/epub_cover.hpp"
#include "core/base/error.hpp"
#include "core/db/records.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace lekta {

// Writes the copy. Nothing when it carries every edit (or there was nothing to change), a
// note when it was written without the edits or without the new cover, or an Io error when
// no usable copy was written. A file already at the destination stays as it was unless the
// copy is complete.
CoreResult<std::optional<std::string>> write_epub_copy(const Book& book, const BookFile& file,
                                                       const std::filesystem::path& destination);

// Writes a new archive from the book's archive: the package document with the new text, the
// cover entry (when one is pending) with the image, every other entry copied as stored; a
// cover entry that the archive lacks is added last. Zip or Io on failure.
CoreResult<void> write_edited_archive(const std::filesystem::path& book_file,
                                      std::string_view opf_path, std::string_view opf_text,
                                      const std::optional<CoverEdit>& cover,
                                      const std::filesystem::path& destination);

}  // namespace lekta
