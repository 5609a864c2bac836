/*
 * Marks book items whose file or cover the account now holds. The journal is loaded, changed and
 * saved inside one transaction, so the flags are set on the same state that was read.
 */
#include "core/sync/uploaded_files.hpp"

#include "core/sync/field_names.hpp"
#include "core/sync/sync_store.hpp"

namespace lekta {

namespace {

// A cover without a text "sha" matches no digest and is not an error.
bool is_cover_of(const SyncItem& item, const std::string& digest) {
    const SyncField* cover = item.field(kFieldCover);
    if (!cover || !cover->value.is_object()) return false;
    const auto sha = cover->value.find("sha");
    return sha != cover->value.end() && sha->is_string() && sha->get_ref<const std::string&>() == digest;
}

}  // namespace

CoreResult<void> record_uploaded_file(Library& library, std::span<const std::string> digests, std::int64_t stamp) {
    Database& db = library.connection;
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto store = load_sync_items(db, library.folder);
    if (!store) return std::unexpected(std::move(store.error()));
    for (auto& [id, item] : store->items) {
        if (id.first != kSyncKindBook || !item_is_live(item)) continue;
        for (const std::string& digest : digests) {
            // A file counts by the presence of its field, whatever value that holds.
            if (!is_cover_of(item, digest) && !item.field(std::string(kFilePrefix) + digest)) continue;
            const std::string uploaded = std::string(kUploadedPrefix) + digest;
            // Leaving a true flag alone keeps its stamp and does not mark the item changed, so
            // repeating a call writes nothing new.
            if (item_field_is_true(item, uploaded)) continue;
            set_item_field(item, uploaded, true, stamp);
        }
    }
    if (auto saved = save_sync_item(*store, db); !saved) return saved;
    return transaction->commit();
}

}  // namespace lekta
