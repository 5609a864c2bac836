#pragma once

// File rows following the journal: a book without files takes back the kept files its record
// names, and books that turn out to hold the same file are joined into one.

#include <cstdint>

#include "core/base/error.hpp"
#include "core/db/sqlite.hpp"
#include "core/sync/sync_store.hpp"

namespace lekta {

// Step one: every book without file rows gets the files of the removed-book records that its
// item names ("f:" fields) and that are still on disk (the records keep them). Step two: while a
// live book item names a file that another live book holds, the two items are joined (the
// smaller uuid survives) and the library follows. True when books were joined. Runs inside the
// caller's transaction.
CoreResult<bool> relink_file_items(SyncStore& store, Database& db, std::int64_t stamp);

}  // namespace lekta
