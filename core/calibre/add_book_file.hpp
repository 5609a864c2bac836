#pragma once

// Adding one more file to a book that is already in the library, for the calibre import's
// further files of one calibre book. The caller holds the library lock.

#include <cstdint>
#include <filesystem>

#include "core/base/error.hpp"
#include "core/db/library.hpp"
#include "core/library/import_book.hpp"

namespace lekta {

// A file whose content is stored already for this book refreshes it; one stored for another
// book is Invalid "{path} is already in the library as book {id}". A new file is copied in and
// gets its row, with the EPUB's cover when the book has none, in one transaction; when that
// fails the copy it wrote is removed. The outcome's `created` is always false.
CoreResult<ImportOutcome> add_file_to_book(Library& library, std::int64_t book_id, const std::filesystem::path& file);

}  // namespace lekta
