#pragma once

// Keeping the journal in step with the library: every syncable value of the library's books,
// collections and series marks that is new or differs from its item's field is set at a stamp
// of the sync clock, which makes it dirty for the next push. Books and collections that left
// the library are marked deleted; a book that came back is live again. Collections without a
// uuid get one on the way.

#include <cstdint>

#include "core/base/error.hpp"
#include "core/db/sqlite.hpp"
#include "core/sync/sync_store.hpp"

namespace lekta {

// Runs inside the caller's transaction, on a store the caller loaded from the same connection
// in that transaction; the caller saves the store and commits, or rolls back on a failure. The
// first failure ends it: Db, Json (a metadata text that is not an object) or Io (a cover file
// whose content cannot be read).
CoreResult<void> record_local_changes(SyncStore& store, Database& db, std::int64_t stamp);

}  // namespace lekta
