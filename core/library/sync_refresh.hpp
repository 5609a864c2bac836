#pragma once

// Bringing the sync journal up to date with the library before a push: every local change
// becomes a field at the given stamp, books that turn out to hold the same file are joined, and
// the collections follow the journal again after such a join.

#include <cstdint>

#include "core/base/error.hpp"
#include "core/db/library.hpp"

namespace lekta {

// One transaction of its own: nothing of the call remains on a failure. Must not be called
// inside a transaction.
CoreResult<void> refresh_sync_store(Library& library, std::int64_t stamp);

}  // namespace lekta
