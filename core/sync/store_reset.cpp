/*
 * Starts the journal over in two ways: one keeps the items and marks them for a full push, the
 * other empties both sync tables.
 */
#include "core/sync/store_reset.hpp"

#include <utility>

#include "core/sync/field_names.hpp"
#include "core/sync/sync_store.hpp"

namespace lekta {

CoreResult<void> reset_store_for_new_library(Database& db, const std::optional<std::filesystem::path>& folder) {
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto store = load_sync_items(db, folder);
    if (!store) return std::unexpected(std::move(store.error()));
    for (auto& [key, item] : store->items) {
        // Erased before the dirty set is built, so no upload mark gets into it: an item with
        // "name" and a "u:" field ends with only "name" dirty.
        std::erase_if(item.fields, [](const auto& field) { return field.first.starts_with(kUploadedPrefix); });
        item.dirty.clear();
        for (const auto& [name, field] : item.fields) item.dirty.insert(name);
        item.changed = true;
    }
    if (auto saved = save_sync_item(*store, db); !saved) return saved;
    if (auto deleted = db.execute("DELETE FROM sync_meta WHERE name IN ('cursor', 'library')"); !deleted)
        return std::unexpected(std::move(deleted.error()));
    return transaction->commit();
}

CoreResult<void> clear_sync_store(Database& db) {
    for (const char* statement : {"BEGIN", "DELETE FROM sync_items", "DELETE FROM sync_meta", "COMMIT"}) {
        if (auto done = db.execute_batch(statement); !done) {
            // A failed BEGIN may leave no transaction to roll back, while a failed COMMIT can
            // leave one open, hence the test. The rollback's own result is dropped so that the
            // first error is returned.
            if (db.in_transaction()) (void)db.execute_batch("ROLLBACK");
            return done;
        }
    }
    return {};
}

}  // namespace lekta
