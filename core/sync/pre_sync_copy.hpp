#pragma once

// The copy of the library database made once, before the library is first synced with an
// account: `lekta-before-sync.db` in the library folder. It is never updated or deleted.

#include "core/base/error.hpp"
#include "core/db/library.hpp"

namespace lekta {

inline constexpr const char* kPreSyncCopyName = "lekta-before-sync.db";

// Makes the copy with "VACUUM INTO" unless something exists at its path; nothing for a library
// without a folder. Must run outside any transaction (SQLite refuses VACUUM inside one).
CoreResult<void> snapshot_before_sync(Library& library);

}  // namespace lekta
