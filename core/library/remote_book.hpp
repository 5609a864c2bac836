#pragma once

// The library following the sync journal's record of a book: a book built again (or updated)
// from its item's fields, a merged book joined into its survivor, a deleted one moved to the
// removed books; and a book given back what its removed-book record kept. None of these opens
// a transaction: they run inside the caller's, which rolls everything back on a failure.

#include <string_view>

#include "core/base/error.hpp"
#include "core/db/sqlite.hpp"
#include "core/sync/sync_store.hpp"

namespace lekta {

// Merges pulled fields into the item: a field with a greater stamp wins, equal stamps go to
// the greater JSON text. Taken names join `dirty` when mark_dirty, else leave it. True when a
// value changed or a new field arrived.
bool merge_remote_fields(SyncItem& item, const SyncFields& fields, bool mark_dirty);

// The item's fields without "into" and "deleted".
SyncFields copy_plain_fields(const SyncItem& item);

// Gives the book with that uuid the files of its removed-book record that are still on disk,
// the kept cover when it has none and its links to collections that still exist; then drops
// the record. Nothing when there is no record.
CoreResult<void> reattach_book_rows(Database& db, std::string_view uuid);

// Makes the library's book of that uuid agree with the store's "book" item of that key.
CoreResult<void> apply_remote_book(SyncStore& store, Database& db, std::string_view key);

}  // namespace lekta
