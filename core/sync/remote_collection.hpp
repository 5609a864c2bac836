#pragma once

// The library's collections and series marks following the journal: a collection built again,
// renamed or relinked from its item, joined with a local one of the same name, or removed; a
// series mark written from its item. None of these opens a transaction: they run inside the
// caller's, which rolls everything back on a failure.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/sqlite.hpp"
#include "core/sync/sync_store.hpp"

namespace lekta {

// The keys of every "collection" item, in store order.
std::vector<std::string> collection_keys(const SyncStore& store);

// The book uuids an item names as members ("m:" fields holding true), each followed to the
// book it was merged into; in byte order, without repeats.
std::set<std::string> collection_members(const SyncStore& store, const SyncItem& item);

// Makes the library's collection of that uuid and its member links agree with the store's
// "collection" item: merged ("into") or deleted collections go, a name that another live
// collection has joins the two items, the row is written and its links replaced whole. Items
// linked by "into" in a ring end where a key comes round again.
CoreResult<void> apply_remote_collection(SyncStore& store, Database& db, std::string_view key, std::int64_t stamp);

// Writes the series mark of the "series" item of that key (the lower-case name) with the item's
// name, star and status, replacing every mark that spells the series in other letter cases.
// Nothing without an item or without a text "name".
CoreResult<void> apply_remote_series_mark(const SyncStore& store, Database& db, std::string_view key);

}  // namespace lekta
