#pragma once

// Applying the account server's answer to a push: the journal merges the records it sent back,
// takes the dirty marks off what the server now has, and the library's books, files, covers,
// series marks and collections follow every record that changed; last the server's cursor is
// kept. All of it is one transaction: on any failure nothing changes, and the next exchange
// asks for the same records again.

#include <cstdint>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/library.hpp"
#include "core/sync/push_batch.hpp"

namespace lekta {

// Must not be called inside a transaction. pushed are the records of the push with the stamps
// they had then, pulled the records of the answer; stamp is a fresh reading of the sync clock.
// True when a pulled value changed or books were joined (the library changed).
CoreResult<bool> apply_pulled_changes(Library& library, const std::vector<SyncRecord>& pushed,
                                      const std::vector<SyncRecord>& pulled, std::int64_t cursor,
                                      std::int64_t stamp);

}  // namespace lekta
