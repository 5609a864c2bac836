#pragma once

// Which stored book copies the library still needs, and clearing away what interrupted work
// left in the library folder: temporary files that no process is writing any more, copies
// under books/ that nothing refers to, and covers that an import wrote for a book it never
// recorded.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/library.hpp"

namespace lekta {

// Whether anything in the library refers to the content with this SHA-256: a file row, the
// record of a removed book, or the sync journal. Db on failure.
CoreResult<bool> stored_copy_in_use(Database& db, std::string_view sha256);

// What a sweep removed.
struct SweptLeftovers {
    std::size_t temporary_files = 0;
    std::size_t unreferenced_copies = 0;
    std::size_t unreferenced_covers = 0;
};

// Removes what was last written before `started`, the start of this process (anything newer
// may be another running process's work):
// - from books/, its digest folders and covers/: the temporary files no process holds locked;
// - the stored copies, books/<two digits>/<digest>.<extension>, that nothing refers to
//   (stored_copy_in_use);
// - the covers an import names covers/<uuid>.<extension> whose uuid is no book's, present or
//   removed, and whose name no row mentions.
// Copies and covers are judged under the database's write lock, so no import can record one
// of them meanwhile. Db when the lock or a lookup fails (what was removed stays removed).
CoreResult<SweptLeftovers> sweep_library_leftovers(Library& library, std::filesystem::file_time_type started);

}  // namespace lekta
