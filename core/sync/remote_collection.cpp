/*
 * Turns journal items into rows of collections, collection_books and series_marks. A collection
 * passes through apply_collection, which settles merges, deletion and name clashes first, calling
 * itself again with the next key after each change, and reaches write_collection only when nothing
 * stands in the way. The store is changed along the way but not saved here, so the rows and the
 * store agree only if the caller keeps or drops both together. Series marks take a simpler path
 * that reads the store and replaces rows.
 */
#include "core/sync/remote_collection.hpp"

#include "core/base/unicode.hpp"
#include "core/sync/field_names.hpp"
#include "core/sync/merge_rule.hpp"

namespace lekta {

namespace {

// Carries the error over into a result of another value type. The result must hold an error, which
// is moved out, so it is not to be read afterwards.
template <typename T>
std::unexpected<CoreError> fail(CoreResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

// A uuid without a row deletes nothing and still succeeds, so callers need not check whether the
// collection was ever written here.
CoreResult<void> delete_collection(Database& db, std::string_view uuid) {
    auto deleted = db.execute("DELETE FROM collections WHERE uuid = ?1", uuid);
    if (!deleted) return fail(deleted);
    return {};
}

// The uuid of another collection whose name key is nk, none when there is none.
CoreResult<std::optional<std::string>> clashing_collection(Database& db, const std::string& name_key,
                                                           std::string_view uuid) {
    // Leaving out the collection's own uuid lets it be written again under its present name
    // without clashing with itself.
    auto statement = db.prepare("SELECT uuid FROM collections WHERE name_key = ?1 AND uuid <> ?2");
    if (!statement) return fail(statement);
    if (auto bound = statement->bind_all(name_key, uuid); !bound) return fail(bound);
    auto row = statement->step();
    if (!row) return fail(row);
    if (!*row) return std::optional<std::string>();
    return statement->column_optional_text(0);
}

// The upsert keeps the id of a row that exists already, and the id is read back by uuid because
// the row may be either new or old. All links are then removed and built again from the members,
// so a book dropped from the item loses its link too.
CoreResult<void> write_collection(Database& db, std::string_view uuid, const std::string& name,
                                  const std::string& name_key, const std::set<std::string>& members) {
    auto upserted = db.execute(
        "INSERT INTO collections (uuid, name, name_key) VALUES (?1, ?2, ?3)\n"
        "             ON CONFLICT (uuid) DO UPDATE SET name = ?2, name_key = ?3",
        uuid, name, name_key);
    if (!upserted) return fail(upserted);
    auto id_statement = db.prepare("SELECT id FROM collections WHERE uuid = ?1");
    if (!id_statement) return fail(id_statement);
    if (auto bound = id_statement->bind(1, uuid); !bound) return fail(bound);
    if (auto row = id_statement->step_row(); !row) return fail(row);
    auto id = id_statement->column_int64(0);
    if (!id) return fail(id);
    auto cleared = db.execute("DELETE FROM collection_books WHERE collection_id = ?1", *id);
    if (!cleared) return fail(cleared);
    // The SELECT gives no row for a uuid that has no book, so a member whose book is not in the
    // library is skipped without an error.
    auto link = db.prepare(
        "INSERT OR IGNORE INTO collection_books (collection_id, book_id)\n"
        "             SELECT ?1, id FROM books WHERE uuid = ?2");
    if (!link) return fail(link);
    for (const std::string& member : members) {
        // SQLite refuses to bind to a statement that has been stepped and not reset.
        link->reset();
        if (auto bound = link->bind_all(*id, member); !bound) return fail(bound);
        if (auto linked = link->run(); !linked) return fail(linked);
    }
    return {};
}

// `merged_from` holds the keys whose "into" this application has followed already: a key met
// again closes a ring of merges from other devices, and that branch ends there.
CoreResult<void> apply_collection(SyncStore& store, Database& db, const std::string& key, std::int64_t stamp,
                                  std::set<std::string>& merged_from) {
    const SyncItem* found = find_sync_item(store, kSyncKindCollection, key);
    if (!found || found->fields.empty()) return {};
    // A copy, because the steps below change the store while the item's fields are still being
    // read.
    const SyncItem item = *found;

    if (const SyncField* into = item.field(kFieldInto); into && into->value.is_string()) {
        const std::string target = resolve_merged_key(store, kSyncKindCollection, key);
        // When resolving leads back to the key itself there is nowhere to go, and the collection's
        // row stays as it is.
        if (target == key || !merged_from.insert(key).second) return {};
        // With A merged into B, the fields copied from A go into B's item first, then A's row is
        // deleted, and B is applied with what it gained.
        merge_remote_fields(ensure_sync_item(store, kSyncKindCollection, target), copy_plain_fields(item), true);
        if (auto deleted = delete_collection(db, key); !deleted) return deleted;
        return apply_collection(store, db, target, stamp, merged_from);
    }
    // Tested after "into", so an item that is both merged and deleted still hands its fields to
    // its target.
    if (item_field_is_true(item, kFieldDeleted)) return delete_collection(db, key);

    const SyncField* name = item.field(kFieldName);
    // Without a text name no row can be written, and one that exists already is left alone.
    if (!name || !name->value.is_string()) return {};
    const std::string& text = name->value.get_ref<const std::string&>();
    // Names are compared by this key, so "Novels" and "NOVELS" both become "novels" and clash.
    const std::string name_key = unicode_lower(text);

    auto clash = clashing_collection(db, name_key, key);
    if (!clash) return fail(clash);
    if (*clash) {
        const std::string other = std::move(**clash);
        // Both items are live, so they are joined in the store and the work goes on with the key
        // returned as merged. If that item carries "into", the branch above removes its row before
        // going on to the target.
        if (const SyncItem* other_item = find_sync_item(store, kSyncKindCollection, other);
            other_item && item_is_live(*other_item)) {
            const auto [survivor, merged] = merge_duplicate_items(store, kSyncKindCollection, key, other, stamp);
            return apply_collection(store, db, merged, stamp, merged_from);
        }
        // The other row has no live item behind it. Its item, if there is one, is applied first so
        // that a merge it records is still followed. Its row is then deleted in any case, since
        // otherwise the restart for this key would find the same clash again and never end.
        if (auto applied = apply_collection(store, db, other, stamp, merged_from); !applied) return applied;
        if (auto deleted = delete_collection(db, other); !deleted) return deleted;
        return apply_collection(store, db, key, stamp, merged_from);
    }
    return write_collection(db, key, text, name_key, collection_members(store, item));
}

}  // namespace

std::vector<std::string> collection_keys(const SyncStore& store) {
    std::vector<std::string> keys;
    // Items are ordered by kind and then key, so the empty key starts at the first collection and
    // the walk stops at the next kind. The keys are copies and stay valid while the store is
    // changed.
    for (auto it = store.items.lower_bound({std::string(kSyncKindCollection), ""});
         it != store.items.end() && it->first.first == kSyncKindCollection; ++it) {
        keys.push_back(it->first.second);
    }
    return keys;
}

std::set<std::string> collection_members(const SyncStore& store, const SyncItem& item) {
    std::set<std::string> members;
    for (auto it = item.fields.lower_bound(std::string(kMemberPrefix));
         it != item.fields.end() && it->first.starts_with(kMemberPrefix); ++it) {
        // The type is tested first because get<bool> throws on a value that is not a boolean. A
        // member field holding false counts as no member.
        if (!it->second.value.is_boolean() || !it->second.value.get<bool>()) continue;
        // If book b was merged into a, the fields "m:a" and "m:b" both give a, and the set keeps
        // it once.
        members.insert(resolve_merged_key(store, kSyncKindBook, it->first.substr(kMemberPrefix.size())));
    }
    return members;
}

CoreResult<void> apply_remote_collection(SyncStore& store, Database& db, std::string_view key, std::int64_t stamp) {
    // One set serves the whole recursion and starts empty for each call, so a key followed for one
    // collection does not block the next.
    std::set<std::string> merged_from;
    return apply_collection(store, db, std::string(key), stamp, merged_from);
}

CoreResult<void> apply_remote_series_mark(const SyncStore& store, Database& db, std::string_view key) {
    const SyncItem* item = find_sync_item(store, kSyncKindSeries, key);
    if (!item || item->fields.empty()) return {};
    const SyncField* name = item->field(kFieldName);
    if (!name || !name->value.is_string()) return {};
    const std::string& text = name->value.get_ref<const std::string&>();
    // The exact name is removed on its own because its lower-case form may differ from the key, in
    // which case the search below would miss it.
    if (auto deleted = db.execute("DELETE FROM series_marks WHERE name = ?1", text); !deleted) return fail(deleted);

    auto marks = db.prepare("SELECT name FROM series_marks");
    if (!marks) return fail(marks);
    // Spellings are gathered first and deleted after the read, so the table does not change under
    // the running SELECT. Comparing with unicode_lower also matches letters outside ASCII, which
    // SQLite's built-in lower() leaves alone.
    std::vector<std::string> other_spellings;
    auto read = marks->for_each_row([&](const Statement& row) -> CoreResult<void> {
        auto mark = row.column_text(0);
        if (!mark) return fail(mark);
        if (unicode_lower(*mark) == key) other_spellings.push_back(std::move(*mark));
        return {};
    });
    if (!read) return read;
    for (const std::string& spelling : other_spellings) {
        if (auto deleted = db.execute("DELETE FROM series_marks WHERE name = ?1", spelling); !deleted) {
            return fail(deleted);
        }
    }
    // A missing status, or one that is not text, is written as "none".
    const SyncField* status = item->field(kFieldStatus);
    auto inserted = db.execute("INSERT INTO series_marks (name, starred, status) VALUES (?1, ?2, ?3)", text,
                               item_field_is_true(*item, kFieldStarred),
                               status && status->value.is_string() ? status->value.get<std::string>()
                                                                   : std::string("none"));
    if (!inserted) return fail(inserted);
    return {};
}

}  // namespace lekta
