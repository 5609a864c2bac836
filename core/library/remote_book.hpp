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

// Gives the book with that uuid the files of its removed-book record that are still on disk,
// the kept cover when it has none and its links to collections that still exist; then drops
// the record. Nothing when there is no record.
CoreResult<void> reattach_book_rows(Database& db, std::string_view uuid);

// Makes the library's book of that uuid agree with the store's "book" item of that key: a
// merged book joined into (or re-keyed to) its survivor, a deleted one moved to the removed
// books, any other with a text title written from its fields (metadata that would not read
// leaves the book as it was). Items linked by "into" in a ring end where a key comes round
// again.
CoreResult<void> apply_remote_book(SyncStore& store, Database& db, std::string_view key);

}  // namespace lekta
