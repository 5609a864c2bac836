/*
 * Makes the local book follow its journal record. A record with an "into" is folded into the
 * surviving book, a deleted one sends the book to the trash, and any other is turned into metadata
 * JSON and columns that are inserted or updated by uuid. A book that comes into being this way
 * gets back the files, cover and collections kept in its removed_books record. A merge applies its
 * target through the same path, so apply_book and apply_merged_book call each other, sharing one
 * set of followed keys.
 */
#include "core/library/remote_book.hpp"

#include <optional>
#include <set>
#include <string>

#include "core/base/json_reader.hpp"
#include "core/base/json_writer.hpp"
#include "core/library/merge_books.hpp"
#include "core/db/records.hpp"
#include "core/library/removed_books.hpp"
#include "core/library/removed_record.hpp"
#include "core/sync/book_lookups.hpp"
#include "core/sync/field_names.hpp"
#include "core/sync/merge_rule.hpp"
#include "core/sync/sync_covers.hpp"

namespace lekta {

namespace {

template <typename T>
std::unexpected<CoreError> fail(CoreResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

// Keeps the list fields lists: a value of any other type, null included, becomes an empty array.
nlohmann::json array_or_empty(const nlohmann::json& value) {
    return value.is_array() ? value : nlohmann::json::array();
}

// `merged_from` holds the keys whose "into" this application has followed already: a key met
// again closes a ring of merges from other devices, and that branch ends there.
CoreResult<void> apply_book(SyncStore& store, Database& db, const std::string& key,
                            std::set<std::string>& merged_from);

CoreResult<void> apply_merged_book(SyncStore& store, Database& db, const std::string& key, const SyncItem& item,
                                   std::set<std::string>& merged_from) {
    // The key that the chain of merges ends at; when that is the key itself there is nothing to
    // fold.
    const std::string target = resolve_merged_key(store, kSyncKindBook, key);
    if (target == key || !merged_from.insert(key).second) return {};
    // The target's journal item takes over the plain fields before any row is touched, because
    // apply_book below rebuilds the target's row from that item.
    const SyncFields plain = copy_plain_fields(item);
    merge_remote_fields(ensure_sync_item(store, kSyncKindBook, target), plain, true);
    auto from = book_id_by_uuid(db, key);
    if (!from) return fail(from);
    // With both books present their rows are joined. With only the old one, its row just takes the
    // target uuid, which keeps its id and so whatever refers to that id. Without the old one there
    // is no row to move.
    if (*from) {
        auto into = book_id_by_uuid(db, target);
        if (!into) return fail(into);
        if (*into) {
            if (auto merged = merge_book_into(db, **from, **into); !merged) return fail(merged);
        } else if (auto moved = db.execute("UPDATE books SET uuid = ?1 WHERE id = ?2", target, **from); !moved) {
            return fail(moved);
        }
    }
    // Done even when no book row was found, as the old book may exist only as a removed one.
    if (auto rekeyed = rekey_removed_book(db, key, target); !rekeyed) return fail(rekeyed);
    if (auto applied = apply_book(store, db, target, merged_from); !applied) return applied;
    // If apply_book has just inserted the target, its removed record is used up and this call does
    // nothing. If the target was there already, apply_book did not reattach, and the files from
    // the rekeyed record are attached here. A target that still has no row keeps its removed
    // record for later.
    auto now = book_id_by_uuid(db, target);
    if (!now) return fail(now);
    if (*now) return reattach_book_rows(db, target);
    return {};
}

// Gives the stored metadata as the base to write journal fields over, so members the journal does
// not set survive. `exists` must tell truly whether the row is there, because the column is read
// without checking that a row came back.
CoreResult<nlohmann::ordered_json> current_metadata(Database& db, std::string_view key, bool exists) {
    if (!exists) return nlohmann::ordered_json::object();
    auto statement = db.prepare("SELECT metadata FROM books WHERE uuid = ?1");
    if (!statement) return fail(statement);
    if (auto bound = statement->bind(1, key); !bound) return fail(bound);
    if (auto row = statement->step_row(); !row) return fail(row);
    auto text = statement->column_text(0);
    if (!text) return fail(text);
    auto value = read_json(*text, {.refuse_duplicate_keys = false});
    if (!value) return std::unexpected(to_core_error(value.error()));
    if (!value->is_object()) {
        return std::unexpected(to_core_error(
            json_error_at(*text, value->end, "invalid type: " + value->type_name() + ", expected a metadata map")));
    }
    return to_ordered_json(*value);
}

// Points the book at the journal's cover. A value that yields no file name leaves the present
// cover alone, and so does a present cover whose content already matches the journal, whatever its
// file is called.
CoreResult<void> apply_cover(SyncStore& store, Database& db, std::string_view key, const SyncItem& item) {
    if (!store.folder) return {};
    const nlohmann::json cover = item_field_value(item, kFieldCover);
    const auto path = cover_file_name(cover);
    if (!path) return {};
    auto present = cover_path_by_uuid(db, key);
    if (!present) return fail(present);
    if (*present) {
        auto recorded = cover_sha(db, store.folder, **present);
        if (!recorded) return fail(recorded);
        if (sync_values_equal(*recorded, cover)) return {};
    }
    auto updated = db.execute("UPDATE books SET cover_path = ?1 WHERE uuid = ?2", *path, key);
    if (!updated) return fail(updated);
    return {};
}

CoreResult<void> apply_book(SyncStore& store, Database& db, const std::string& key,
                            std::set<std::string>& merged_from) {
    const SyncItem* found = find_sync_item(store, kSyncKindBook, key);
    if (!found) return {};
    // The merge below may insert items; work on a copy of this one.
    const SyncItem item = *found;

    // Looked at before "deleted" and the title: a merged record lives on in its target, so its
    // other fields are not applied under the old key.
    if (const SyncField* into = item.field(kFieldInto); into && into->value.is_string()) {
        return apply_merged_book(store, db, key, item, merged_from);
    }

    auto existing = book_id_by_uuid(db, key);
    if (!existing) return fail(existing);

    // Ends here even without a local book, so a deleted record never inserts a row.
    if (item_field_is_true(item, kFieldDeleted)) {
        if (*existing) {
            auto moved = move_book_to_trash(db, **existing);
            if (!moved) return fail(moved);
        }
        return {};
    }

    // Without a text for a title no row is written or changed.
    const SyncField* title = item.field(kFieldTitle);
    if (!title || !title->value.is_string()) return {};

    auto metadata = current_metadata(db, key, existing->has_value());
    if (!metadata) return fail(metadata);
    auto& object = *metadata;
    for (std::string_view name : kTextMetadataFields) {
        object[std::string(name)] = nlohmann::ordered_json(item_field_value(item, name));
    }
    for (std::string_view name : kListMetadataFields) {
        object[std::string(name)] = nlohmann::ordered_json(array_or_empty(item_field_value(item, name)));
    }
    // The journal keeps name and index as one array: ["Dune", 2] gives series "Dune" and
    // series_index 2, ["Dune"] gives a null index, and an empty array or any other type makes both
    // null.
    const nlohmann::json series = item_field_value(item, "series");
    const bool has_series = series.is_array() && !series.empty();
    object["series"] = has_series ? nlohmann::ordered_json(series[0]) : nlohmann::ordered_json();
    object["series_index"] =
        series.is_array() && series.size() >= 2 ? nlohmann::ordered_json(series[1]) : nlohmann::ordered_json();
    JsonWriter metadata_out;
    metadata_out.json(object);
    const std::string metadata_text = metadata_out.take();
    // A record whose fields do not make a readable metadata stays in the journal only.
    if (!parse_metadata_json(metadata_text)) return {};

    const nlohmann::json added_at = item_field_value(item, "added_at");
    const nlohmann::json starred = item_field_value(item, "starred");
    const nlohmann::json status = item_field_value(item, "status");
    const nlohmann::json rating = item_field_value(item, "rating");
    const nlohmann::json position = item_field_value(item, "position");
    std::optional<std::string> added_text;
    if (added_at.is_string()) added_text = added_at.get<std::string>();
    std::optional<std::int64_t> rating_value;
    // The JSON library counts unsigned numbers as integers too, so they are checked against the
    // signed 64-bit limit before the cast: 4 is stored as 4, while 9223372036854775808 or 4.5
    // leaves the rating null.
    if (rating.is_number_integer()) {
        if (rating.is_number_unsigned()) {
            const auto u = rating.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) rating_value = static_cast<std::int64_t>(u);
        } else {
            rating_value = rating.get<std::int64_t>();
        }
    }
    std::optional<std::string> position_text;
    if (position.is_object()) position_text = sync_value_text(position);

    // Without a usable added_at a new row gets the current time and an existing one keeps its own.
    // The other columns are overwritten, so a null rating or position clears the stored one. The
    // cover is not set here; apply_cover does that.
    auto written = db.execute(
        "INSERT INTO books (uuid, metadata, added_at, starred, status, rating, position)\n"
        "         VALUES (?1, ?2, COALESCE(?3, datetime('now')), ?4, ?5, ?6, ?7)\n"
        "         ON CONFLICT (uuid) DO UPDATE SET metadata = ?2, added_at = COALESCE(?3, added_at),\n"
        "             starred = ?4, status = ?5, rating = ?6, position = ?7",
        key, metadata_text, added_text, static_cast<std::int64_t>(starred.is_boolean() && starred.get<bool>()),
        status.is_string() ? status.get<std::string>() : std::string("none"), rating_value, position_text);
    if (!written) return fail(written);

    // `existing` was read before the INSERT, so it being empty means the row is new. Reattaching
    // comes before apply_cover, which then compares the restored cover with the journal's.
    if (!*existing) {
        if (auto reattached = reattach_book_rows(db, key); !reattached) return reattached;
    }
    return apply_cover(store, db, key, item);
}

}  // namespace

// The book's row must exist before the call: the inserts select it by uuid and would match nothing
// without it, yet the removed record would still be deleted at the end.
CoreResult<void> reattach_book_rows(Database& db, std::string_view uuid) {
    auto record = load_removed_book(db, uuid);
    if (!record) return fail(record);
    if (!*record) return {};
    for (const RemovedRecord::File& file : (*record)->files) {
        // A file that fails this check gets no row, and its entry is lost with the record below.
        if (!stored_file_exists(db, file.path)) continue;
        auto inserted = db.execute(
            "INSERT OR IGNORE INTO files (book_id, format, protection, path, size, sha256)\n"
            "         SELECT id, ?2, ?3, ?4, ?5, ?6 FROM books WHERE uuid = ?1",
            uuid, file.format, file.protection, file.path, file.size, file.sha256);
        if (!inserted) return fail(inserted);
    }
    // A cover the book already has wins over the remembered one.
    auto cover = db.execute("UPDATE books SET cover_path = COALESCE(cover_path, ?2) WHERE uuid = ?1", uuid,
                            (*record)->row.cover_path);
    if (!cover) return fail(cover);
    // Selecting from both tables drops the ids of collections that no longer exist, and OR IGNORE
    // passes over a membership already there.
    for (std::int64_t collection : (*record)->collections) {
        auto linked = db.execute(
            "INSERT OR IGNORE INTO collection_books (collection_id, book_id)\n"
            "         SELECT c.id, b.id FROM collections c, books b WHERE c.id = ?1 AND b.uuid = ?2",
            collection, uuid);
        if (!linked) return fail(linked);
    }
    auto dropped = db.execute("DELETE FROM removed_books WHERE uuid = ?1", uuid);
    if (!dropped) return fail(dropped);
    return {};
}

// The set of followed keys is new for each call, so it stops a ring within one record's
// application without blocking the same key when another record leads to it.
CoreResult<void> apply_remote_book(SyncStore& store, Database& db, std::string_view key) {
    std::set<std::string> merged_from;
    return apply_book(store, db, std::string(key), merged_from);
}

}  // namespace lekta
