/*
 * Brings the sync journal in line with the library inside one transaction. The journal is loaded
 * into memory, takes in local changes and file joins, and is saved as the last step before the
 * commit.
 */
#include "core/library/sync_refresh.hpp"

#include <string>
#include <utility>

#include "core/library/file_relink.hpp"
#include "core/sync/record_changes.hpp"
#include "core/sync/remote_collection.hpp"
#include "core/sync/sync_store.hpp"

namespace lekta {

namespace {

CoreResult<void> refresh_in_transaction(Library& library, std::int64_t stamp) {
    Database& db = library.connection;
    auto store = load_sync_items(db, library.folder);
    if (!store) return std::unexpected(std::move(store.error()));
    // Local edits are recorded before the collections are applied from the journal below, which
    // would otherwise work from a journal that lacks them.
    if (auto recorded = record_local_changes(*store, db, stamp); !recorded) return recorded;
    auto relinked = relink_file_items(*store, db, stamp);
    if (!relinked) return std::unexpected(std::move(relinked.error()));
    if (*relinked) {
        for (const std::string& key : collection_keys(*store)) {
            if (auto applied = apply_remote_collection(*store, db, key, stamp); !applied) return applied;
        }
    }
    return save_sync_item(*store, db);
}

}  // namespace

CoreResult<void> refresh_sync_store(Library& library, std::int64_t stamp) {
    auto transaction = Transaction::begin(library.connection);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    // Returns without committing, so changes already made to library rows go together with the
    // unsaved journal.
    if (auto refreshed = refresh_in_transaction(library, stamp); !refreshed) return refreshed;
    return transaction->commit();
}

}  // namespace lekta
