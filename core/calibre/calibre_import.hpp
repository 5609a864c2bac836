#pragma once

// Copying a whole calibre library into the library: every calibre book whose folder holds a
// book file becomes a book here (or joins the book that already holds its first file), with
// its other files, calibre's metadata, its rating and its cover.jpg. The calibre library is
// only read. One bad book or file never stops the import; it becomes a line of the report.
// The caller holds the library lock for the whole call.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/library.hpp"

namespace lekta {

struct CalibreImportReport {
    std::uint64_t books_seen = 0;       // calibre books read from metadata.db
    std::uint64_t books_created = 0;    // books this import made
    std::uint64_t files_imported = 0;   // files added to a book or found already stored
    std::uint64_t skipped_missing = 0;  // calibre books whose folder gave no book file
    std::vector<std::string> errors;    // per failed file or book, in order
    std::vector<std::string> warnings;  // of the successful file imports, in order

    bool operator==(const CalibreImportReport&) const = default;
};

// Told after each calibre book: how many are handled (from 1) and how many there are.
using CalibreProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Imports the calibre library in `folder` (the folder of metadata.db, as the user gave it).
// Fails only before the first book: NotFound "no metadata.db in {folder}", or Db for a
// catalogue that cannot be opened or read.
CoreResult<CalibreImportReport> import_calibre_folder(Library& library, std::string_view folder,
                                                      const CalibreProgress& progress);

// The Invalid error for a book folder that calibre's catalogue places outside the calibre
// library (absolute, climbing with "..", or holding NUL); none for a folder inside it.
std::optional<CoreError> refuse_outside_folder(std::string_view book_path);

}  // namespace lekta
