#pragma once

// How pulled fields meet the journal's own: the greater stamp wins, and on equal stamps the
// greater JSON text, so that every device ends with the same value whatever the order in which
// it hears of the changes. Two items that turn out to be the same record are joined under the
// smaller key.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/sync/sync_store.hpp"

namespace lekta {

// Merges the fields into the item, each value put into its normal form first. A taken field
// joins `dirty` when mark_dirty, else leaves it, and marks the item changed. True when a value
// changed (as the journal compares values) or a field arrived that the item did not have.
bool merge_remote_fields(SyncItem& item, const SyncFields& fields, bool mark_dirty);

// The item's fields without "into" and "deleted".
SyncFields copy_plain_fields(const SyncItem& item);

// Joins the items of keys a and b of one kind: the smaller key (byte order) survives and takes
// the other's plain fields by the merge rule, marked dirty; the other gets "into" the survivor
// at the stamp. Gives (survivor, merged).
std::pair<std::string, std::string> merge_duplicate_items(SyncStore& store, std::string_view kind, std::string_view a,
                                                          std::string_view b, std::int64_t stamp);

}  // namespace lekta
