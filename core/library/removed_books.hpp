#pragma once

// Removing a book moves its rows into `removed_books` (nothing on disk is deleted), and the
// list of removed books that can still be brought back: those removed here, and those that
// the account says were deleted on another device while their files are still in it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/library.hpp"
#include "core/library/removed_record.hpp"
#include "core/db/sqlite.hpp"

namespace lekta {

// How long a book deleted through the account stays in the list (ms).
inline constexpr std::int64_t kAccountRemovalWindowMs = 2'592'000'000;

struct RemovedBook {
    std::string uuid;
    std::string title;
    std::vector<std::string> authors;
    std::int64_t removed_at = 0;  // Unix seconds

    bool operator==(const RemovedBook&) const = default;
};

// Writes the book's record (replacing one under the same uuid) and deletes its row, which takes
// its file rows and memberships with it. False when no book has the id. Opens no transaction:
// the caller's transaction keeps the record and the deletion together.
CoreResult<bool> move_book_to_trash(Database& db, std::int64_t id);

// The removed books that can be brought back, newest first, equal times by title bytes.
// now is the sync clock in ms since 1970.
CoreResult<std::vector<RemovedBook>> list_removed_books(Library& library, std::int64_t now);

// Whether a stored path names an existing regular file; a relative one is taken from the
// folder of the connection's database file. Never fails.
bool stored_file_exists(Database& db, std::string_view stored_path);

}  // namespace lekta
