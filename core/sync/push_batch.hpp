#pragma once

// The records to push next: the dirty fields of the journal, a bounded batch at a time. The
// batch does not take the names off `dirty`; the same records come back until the merge of the
// server's answer acknowledges them.

#include <cstddef>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/sqlite.hpp"
#include "core/sync/sync_store.hpp"

namespace lekta {

// One record as pushed to or pulled from the account server.
struct SyncRecord {
    std::string kind;
    std::string key;
    SyncFields fields;

    bool operator==(const SyncRecord&) const = default;
};

inline constexpr std::size_t kPushBatchItems = 200;
inline constexpr std::size_t kPushBatchBytes = 500'000;

// The next batch, in kind and key order: each row whose `dirty` is not "[]" with only its dirty
// fields, at most kPushBatchItems records whose field texts add up to at most kPushBatchBytes
// (only the first record may be larger on its own). The kind is not checked.
CoreResult<std::vector<SyncRecord>> dirty_sync_items(Database& db);

}  // namespace lekta
