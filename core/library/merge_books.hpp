#pragma once

// Following a merge of two account records in the local library: one local book folded into
// another, and a removed-book record moved to the surviving uuid. Neither opens a transaction;
// the sync step that calls them holds one.

#include <cstdint>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/sqlite.hpp"

namespace lekta {

// Moves the files and collection memberships of `from` to `into`, gives `into` the cover of
// `from` when it has none, and deletes `from` (leaving no removed-book record).
CoreResult<void> merge_book_into(Database& db, std::int64_t from, std::int64_t into);

// Moves the removed-book record of old_uuid to new_uuid, or appends its files and collections
// to the record already stored there. Nothing to do when old_uuid has no record.
CoreResult<void> rekey_removed_book(Database& db, std::string_view old_uuid, std::string_view new_uuid);

}  // namespace lekta
