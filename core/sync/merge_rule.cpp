/*
 * Decides which of two values of a field stays and joins two items found to be the same record.
 * The join uses the same merge rule as pulled fields do, so the newer value of each field ends up
 * in the survivor.
 */
#include "core/sync/merge_rule.hpp"

#include "core/sync/field_names.hpp"
#include "core/sync/field_values.hpp"

namespace lekta {

bool merge_remote_fields(SyncItem& item, const SyncFields& fields, bool mark_dirty) {
    bool changed = false;
    for (const auto& [name, pulled] : fields) {
        nlohmann::json value = normalize_field_value(pulled.value);
        auto stored = item.fields.find(name);
        if (stored == item.fields.end()) {
            // A field the item lacks is taken whatever its stamp, even when its value is null.
            changed = true;
        } else if (pulled.stamp < stored->second.stamp) {
            continue;
        } else if (pulled.stamp == stored->second.stamp &&
                   // Texts compare as bytes; a text that is a prefix of the other is the smaller.
                   sync_value_text(value) <= sync_value_text(stored->second.value)) {
            continue;
        } else if (!sync_values_equal(stored->second.value, value)) {
            changed = true;
        }
        // Also reached by a newer stamp on an equal value: the stamp moves forward and the item is
        // saved, yet the function may still return false.
        item.fields.insert_or_assign(name, SyncField{std::move(value), pulled.stamp});
        if (mark_dirty) item.dirty.insert(name);
        else item.dirty.erase(name);
        item.changed = true;
    }
    return changed;
}

SyncFields copy_plain_fields(const SyncItem& item) {
    SyncFields plain = item.fields;
    plain.erase(std::string(kFieldInto));
    plain.erase(std::string(kFieldDeleted));
    return plain;
}

std::pair<std::string, std::string> merge_duplicate_items(SyncStore& store, std::string_view kind, std::string_view a,
                                                          std::string_view b, std::int64_t stamp) {
    std::string survivor(a < b ? a : b);
    std::string merged(a < b ? b : a);
    // Leaving out "into" and "deleted" keeps the survivor from inheriting the other item's end.
    // The two keys must differ, or the item would point into itself.
    const SyncFields plain = copy_plain_fields(ensure_sync_item(store, kind, merged));
    merge_remote_fields(ensure_sync_item(store, kind, survivor), plain, true);
    set_item_field(ensure_sync_item(store, kind, merged), kFieldInto, survivor, stamp);
    return {std::move(survivor), std::move(merged)};
}

}  // namespace lekta
