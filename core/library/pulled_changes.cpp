/*
 * Brings the sync journal and the library in line with one answer of the server. The journal is
 * loaded, brought up to date with local changes, cleared of acknowledged dirty marks and merged
 * with the pulled records; only then are the library's tables changed from it. Books come first,
 * since file relinking, series marks and collections build on them. The journal and the cursor are
 * saved last, in the same transaction.
 */
#include "core/library/pulled_changes.hpp"

#include <string>
#include <utility>

#include "core/library/file_relink.hpp"
#include "core/library/remote_book.hpp"
#include "core/sync/merge_rule.hpp"
#include "core/sync/record_changes.hpp"
#include "core/sync/remote_collection.hpp"
#include "core/sync/sync_meta.hpp"

namespace lekta {

namespace {

// Hands on the error of a failed result under another value type. It moves the error out, so the
// result must hold one and is not to be used afterwards.
template <typename T>
std::unexpected<CoreError> fail(CoreResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

// Fields the server now has at the stamp still stored leave `dirty`; a field that changed again
// meanwhile stays dirty for the next push.
void acknowledge(SyncStore& store, const std::vector<SyncRecord>& pushed) {
    // Stamps are compared field by field: a title pushed at stamp 10 and still stored at 10 is no
    // longer dirty, while one now stored at 12 stays dirty.
    for (const SyncRecord& record : pushed) {
        if (!is_sync_kind(record.kind)) continue;
        SyncItem& item = ensure_sync_item(store, record.kind, record.key);
        for (const auto& [name, field] : record.fields) {
            const SyncField* stored = item.field(name);
            if (!stored || stored->stamp != field.stamp) continue;
            item.dirty.erase(name);
            item.changed = true;
        }
    }
}

CoreResult<bool> apply_in_transaction(Library& library, const std::vector<SyncRecord>& pushed,
                                      const std::vector<SyncRecord>& pulled, std::int64_t cursor,
                                      std::int64_t stamp) {
    Database& db = library.connection;
    auto store = load_sync_items(db, library.folder);
    if (!store) return fail(store);
    // Has to precede acknowledge: an edit made since the push must have its new stamp in the
    // journal before the stamps are compared, or its dirty mark would be taken off.
    if (auto recorded = record_local_changes(*store, db, stamp); !recorded) return fail(recorded);
    acknowledge(*store, pushed);

    // Points into `pulled`, which stays untouched here. All records are merged before any is
    // applied, because applying a book may follow its "into" to another record of the same answer.
    std::vector<const SyncRecord*> changed;
    for (const SyncRecord& record : pulled) {
        if (!is_sync_kind(record.kind)) continue;
        if (merge_remote_fields(ensure_sync_item(*store, record.kind, record.key), record.fields, false)) {
            changed.push_back(&record);
        }
    }
    for (const SyncRecord* record : changed) {
        if (record->kind != kSyncKindBook) continue;
        if (auto applied = apply_remote_book(*store, db, record->key); !applied) return fail(applied);
    }
    auto relinked = relink_file_items(*store, db, stamp);
    if (!relinked) return fail(relinked);
    for (const SyncRecord* record : changed) {
        if (record->kind != kSyncKindSeries) continue;
        if (auto applied = apply_remote_series_mark(*store, db, record->key); !applied) return fail(applied);
    }
    // Goes through every collection, not just the pulled ones, since a changed or joined book can
    // alter the contents of a collection whose own record did not change.
    if (!changed.empty() || *relinked) {
        for (const std::string& key : collection_keys(*store)) {
            if (auto applied = apply_remote_collection(*store, db, key, stamp); !applied) return fail(applied);
        }
    }
    if (auto saved = save_sync_item(*store, db); !saved) return fail(saved);
    if (auto kept = store_sync_cursor(db, cursor); !kept) return fail(kept);
    return !changed.empty() || *relinked;
}

}  // namespace

CoreResult<bool> apply_pulled_changes(Library& library, const std::vector<SyncRecord>& pushed,
                                      const std::vector<SyncRecord>& pulled, std::int64_t cursor,
                                      std::int64_t stamp) {
    auto transaction = Transaction::begin(library.connection);
    if (!transaction) return fail(transaction);
    auto applied = apply_in_transaction(library, pushed, pulled, cursor, stamp);
    // Returning without a commit leaves the transaction's work, the cursor included, unkept.
    if (!applied) return applied;
    if (auto committed = transaction->commit(); !committed) return fail(committed);
    return *applied;
}

}  // namespace lekta
