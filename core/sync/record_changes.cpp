/*
 * Compares the library with the journal in memory and stamps each difference as a field change.
 * Books come first, and their snapshot then serves the collections, which need it to tell a member
 * taken out from a book that is not here. Books and collections known to the journal but gone from
 * the library are marked deleted. The journal itself is not saved here, while uuids given to
 * collections are written to the database at once.
 */
#include "core/sync/record_changes.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/base/random_uuid.hpp"
#include "core/base/unicode.hpp"
#include "core/sync/field_names.hpp"
#include "core/sync/library_snapshot.hpp"

namespace lekta {

namespace {

template <typename T>
std::unexpected<CoreError> fail(CoreResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

// Values that an item without the field does not record.
bool is_empty_value(const nlohmann::json& value) {
    if (value.is_null()) return true;
    if (value.is_boolean()) return !value.get<bool>();
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        return text.empty() || text == "none";
    }
    if (value.is_array()) return value.empty();
    // Numbers and objects are never empty, so a rating of 0 is recorded even in an item without
    // that field.
    return false;
}

// Sets the field when the local value is news to the item: it differs from the recorded one,
// or the item lacks the field and the value is not empty. A book's cover is never cleared by
// a cover missing here.
void record_field(SyncItem& item, bool is_book, const std::string& name, const nlohmann::json& value,
                  std::int64_t stamp) {
    // With a recorded value, an empty local one still counts as a change: a recorded rating of 4
    // and a local null record the null, so clearing a rating reaches other devices.
    if (const SyncField* recorded = item.field(name)) {
        if (sync_values_equal(recorded->value, value)) return;
    } else if (is_empty_value(value)) {
        return;
    }
    if (is_book && name == kFieldCover && value.is_null()) return;
    set_item_field(item, name, value, stamp);
}

void record_books(SyncStore& store, const LibrarySnapshot& snapshot, std::int64_t stamp) {
    for (const auto& [uuid, book] : snapshot) {
        SyncItem& item = ensure_sync_item(store, kSyncKindBook, uuid);
        // The book is in the library although its item says deleted, so the deletion is taken
        // back. Its upload marks are set to false as well, which means its files and cover no
        // longer count as being in the account.
        if (item_field_is_true(item, kFieldDeleted)) {
            set_item_field(item, kFieldDeleted, false, stamp);
            // The names are gathered first so that the fields are not changed while they are being
            // walked.
            std::vector<std::string> uploaded;
            for (auto it = item.fields.lower_bound(std::string(kUploadedPrefix));
                 it != item.fields.end() && it->first.starts_with(kUploadedPrefix); ++it) {
                uploaded.push_back(it->first);
            }
            for (const std::string& name : uploaded) set_item_field(item, name, false, stamp);
        }
        // A book new to the journal is dated by when it was added, so its first values do not beat
        // later edits from another device. With a stamp of 5000, a book added at 1000 gets 1000,
        // and one added at 9000 by a wrong clock gets 5000. This is worked out before the loop,
        // because the first recorded field makes the item no longer empty.
        const std::int64_t book_stamp = item.fields.empty() ? std::min(book.added_ms, stamp) : stamp;
        for (const auto& [name, value] : book.fields) record_field(item, true, name, value, book_stamp);
    }
}

// Marks deleted every live item of the kind, with at least one field, whose key is not local.
template <typename IsLocal>
void record_departures(SyncStore& store, std::string_view kind, IsLocal&& is_local, std::int64_t stamp) {
    for (auto& [id, item] : store.items) {
        // The items are keyed by kind and key, so id.second is the uuid to look for in the
        // library. An item without fields has nothing recorded that a deletion could end.
        if (id.first != kind || item.fields.empty() || !item_is_live(item) || is_local(id.second)) continue;
        set_item_field(item, kFieldDeleted, true, stamp);
    }
}

// A collection's uuid is its key in the journal, so this must run before local_collections, which
// reads the uuid as a text that has to be present. The ids are collected first so that the updates
// do not alter rows the query is still selecting by a null uuid.
CoreResult<void> give_collections_uuids(Database& db) {
    auto statement = db.prepare("SELECT id FROM collections WHERE uuid IS NULL");
    if (!statement) return fail(statement);
    std::vector<std::int64_t> ids;
    auto read = statement->for_each_row([&](const Statement& row) -> CoreResult<void> {
        auto id = row.column_int64(0);
        if (!id) return fail(id);
        ids.push_back(*id);
        return {};
    });
    if (!read) return read;
    for (std::int64_t id : ids) {
        auto given = db.execute("UPDATE collections SET uuid = ?1 WHERE id = ?2", random_uuid_v4(), id);
        if (!given) return fail(given);
    }
    return {};
}

// A collection as the library has it now; members holds the uuids of its books.
struct LocalCollection {
    std::string name;
    std::set<std::string> members;
};

CoreResult<std::map<std::string, LocalCollection>> local_collections(Database& db) {
    // The left joins keep a collection without books as one row with a null member. With inner
    // joins it would be missing from the result and then be marked deleted as departed.
    auto statement = db.prepare(
        "SELECT c.uuid, c.name, b.uuid FROM collections c\n"
        "             LEFT JOIN collection_books cb ON cb.collection_id = c.id\n"
        "             LEFT JOIN books b ON b.id = cb.book_id");
    if (!statement) return fail(statement);
    std::map<std::string, LocalCollection> collections;
    auto read = statement->for_each_row([&](const Statement& row) -> CoreResult<void> {
        auto uuid = row.column_text(0);
        if (!uuid) return fail(uuid);
        auto name = row.column_text(1);
        if (!name) return fail(name);
        auto member = row.column_optional_text(2);
        if (!member) return fail(member);
        // There is a row for each member, so the first row creates the entry and sets its name,
        // and later rows just add members.
        auto [entry, added] = collections.try_emplace(std::move(*uuid));
        if (added) entry->second.name = std::move(*name);
        if (*member) entry->second.members.insert(std::move(**member));
        return {};
    });
    if (!read) return fail(read);
    return collections;
}

void record_collection(SyncStore& store, const std::string& uuid, const LocalCollection& local,
                       const LibrarySnapshot& snapshot, std::int64_t stamp) {
    // The members the journal knows: (uuid in the field's name, where that book lives now).
    std::vector<std::pair<std::string, std::string>> known;
    std::set<std::string> known_books;
    if (const SyncItem* recorded = find_sync_item(store, kSyncKindCollection, uuid)) {
        for (auto it = recorded->fields.lower_bound(std::string(kMemberPrefix));
             it != recorded->fields.end() && it->first.starts_with(kMemberPrefix); ++it) {
            // A member recorded as false counts as unknown, so putting the book back into the
            // collection records true again.
            if (!it->second.value.is_boolean() || !it->second.value.get<bool>()) continue;
            std::string member = it->first.substr(kMemberPrefix.size());
            // The field may name a book that has since been merged into another. If B was merged
            // into A, "m:B" makes A known, and a local member A needs no "m:A" of its own.
            std::string lives = resolve_merged_key(store, kSyncKindBook, member);
            known_books.insert(lives);
            known.emplace_back(std::move(member), std::move(lives));
        }
    }
    SyncItem& item = ensure_sync_item(store, kSyncKindCollection, uuid);
    const SyncField* name = item.field(kFieldName);
    // A missing name, or one that is not a text, is replaced just like a different one.
    if (!name || !name->value.is_string() || name->value.get_ref<const std::string&>() != local.name) {
        set_item_field(item, kFieldName, local.name, stamp);
    }
    for (const std::string& member : local.members) {
        if (!known_books.contains(member)) set_item_field(item, std::string(kMemberPrefix) + member, true, stamp);
    }
    for (const auto& [member, lives] : known) {
        // A member is withdrawn when its book is in the library but no longer in the collection;
        // if the book itself is not here, its membership stays recorded. The change goes to the
        // name under which the member was recorded, "m:B" in the example above, since that is the
        // field holding true.
        if (snapshot.contains(lives) && !local.members.contains(lives)) {
            set_item_field(item, std::string(kMemberPrefix) + member, false, stamp);
        }
    }
}

CoreResult<void> record_series_marks(SyncStore& store, Database& db, std::int64_t stamp) {
    auto statement = db.prepare("SELECT name, starred, status FROM series_marks");
    if (!statement) return fail(statement);
    return statement->for_each_row([&](const Statement& row) -> CoreResult<void> {
        auto name = row.column_text(0);
        if (!name) return fail(name);
        auto starred = row.column_int64(1);
        if (!starred) return fail(starred);
        auto status = row.column_text(2);
        if (!status) return fail(status);
        // The key is the lower-case name, while the name field keeps the spelling of the mark. In
        // a new item a star that is off and a status of "none" are not recorded.
        SyncItem& item = ensure_sync_item(store, kSyncKindSeries, unicode_lower(*name));
        record_field(item, false, std::string(kFieldName), *name, stamp);
        record_field(item, false, std::string(kFieldStarred), *starred != 0, stamp);
        record_field(item, false, std::string(kFieldStatus), *status, stamp);
        return {};
    });
}

}  // namespace

CoreResult<void> record_local_changes(SyncStore& store, Database& db, std::int64_t stamp) {
    auto snapshot = library_snapshot(db, store.folder);
    if (!snapshot) return fail(snapshot);
    // The same snapshot decides which books are present and which have departed, so the two steps
    // cannot disagree.
    record_books(store, *snapshot, stamp);
    record_departures(store, kSyncKindBook, [&](const std::string& key) { return snapshot->contains(key); }, stamp);

    if (auto given = give_collections_uuids(db); !given) return given;
    auto collections = local_collections(db);
    if (!collections) return fail(collections);
    for (const auto& [uuid, local] : *collections) record_collection(store, uuid, local, *snapshot, stamp);
    record_departures(
        store, kSyncKindCollection, [&](const std::string& key) { return collections->contains(key); }, stamp);

    // Series have no departure step: a mark missing from the table leaves its item as it is, and a
    // mark is undone by recording its star as false or its status as "none".
    return record_series_marks(store, db, stamp);
}

}  // namespace lekta
