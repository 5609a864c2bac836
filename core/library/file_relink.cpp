/*
 * Brings the file rows and the synced book items into agreement in two stages. Books without file
 * rows first regain files from the removed-book records; then books found to share a file are
 * merged one pair at a time until no pair is left. The order matters, because rows regained in the
 * first stage count as ownership in the second. Both the store and the database change along the
 * way, and the first error ends the work, leaving the caller to undo the database part with its
 * transaction.
 */
#include "core/library/file_relink.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/library/remote_book.hpp"
#include "core/library/removed_books.hpp"
#include "core/library/removed_record.hpp"
#include "core/sync/field_names.hpp"
#include "core/sync/merge_rule.hpp"

namespace lekta {

namespace {

template <typename T>
std::unexpected<CoreError> fail(CoreResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

// Collects the books without files and every file of every removed record, then tries each file
// against each book's item. Both lists are read in full before the first insert, as the first
// query itself depends on the table being filled.
CoreResult<void> take_back_kept_files(SyncStore& store, Database& db) {
    // The EXISTS part makes the result empty when there are no removed-book records, so the common
    // case ends after one query.
    auto books = db.prepare(
        "SELECT id, uuid FROM books WHERE id NOT IN (SELECT book_id FROM files)\n"
        "             AND EXISTS (SELECT 1 FROM removed_books)");
    if (!books) return fail(books);
    std::vector<std::pair<std::int64_t, std::string>> bare;
    auto read = books->for_each_row([&](const Statement& row) -> CoreResult<void> {
        auto id = row.column_int64(0);
        if (!id) return fail(id);
        auto uuid = row.column_text(1);
        if (!uuid) return fail(uuid);
        bare.emplace_back(*id, std::move(*uuid));
        return {};
    });
    if (!read) return read;
    if (bare.empty()) return {};

    auto records = db.prepare("SELECT files FROM removed_books");
    if (!records) return fail(records);
    std::vector<RemovedRecord::File> kept;
    read = records->for_each_row([&](const Statement& row) -> CoreResult<void> {
        auto text = row.column_text(0);
        if (!text) return fail(text);
        auto files = parse_files_json(*text);
        if (!files) return fail(files);
        kept.insert(kept.end(), std::make_move_iterator(files->begin()), std::make_move_iterator(files->end()));
        return {};
    });
    if (!read) return read;

    // OR IGNORE skips a row that would break a uniqueness rule of the table, where a plain INSERT
    // would end the whole pass with an error.
    auto insert = db.prepare(
        "INSERT OR IGNORE INTO files (book_id, format, protection, path, size, sha256)\n"
        "             VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert) return fail(insert);
    for (const auto& [id, uuid] : bare) {
        const SyncItem* item = find_sync_item(store, kSyncKindBook, uuid);
        if (!item) continue;
        for (const RemovedRecord::File& file : kept) {
            // Both conditions are needed: the item must name the content, as field "f:ab12" does
            // for the hash ab12, and the file must still be on disk, or the new row would point at
            // nothing.
            if (!item->field(std::string(kFilePrefix) + file.sha256) || !stored_file_exists(db, file.path)) continue;
            // SQLite refuses new bindings on a statement that has been stepped and not reset, and
            // this one is used again for each file.
            insert->reset();
            auto bound = insert->bind_all(id, file.format, file.protection, file.path, file.size, file.sha256);
            if (!bound) return fail(bound);
            if (auto inserted = insert->run(); !inserted) return fail(inserted);
        }
    }
    return {};
}

// "f:{sha256}" of every local file -> the uuid of the book that holds it.
CoreResult<std::unordered_map<std::string, std::string>> file_owners(Database& db) {
    // The prefix is added in the query so that the keys have the same form as the items' field
    // names and can be looked up directly.
    auto statement = db.prepare("SELECT 'f:' || f.sha256, b.uuid FROM files f JOIN books b ON b.id = f.book_id");
    if (!statement) return fail(statement);
    std::unordered_map<std::string, std::string> owners;
    auto read = statement->for_each_row([&](const Statement& row) -> CoreResult<void> {
        auto name = row.column_text(0);
        if (!name) return fail(name);
        auto owner = row.column_text(1);
        if (!owner) return fail(owner);
        owners.insert_or_assign(std::move(*name), std::move(*owner));
        return {};
    });
    if (!read) return fail(read);
    return owners;
}

// The first pair of live book items where one names a file the other's book holds; none when
// there is no such pair.
std::optional<std::pair<std::string, std::string>> books_sharing_a_file(
    const SyncStore& store, const std::unordered_map<std::string, std::string>& owners) {
    // The items are ordered by kind and then uuid, so the empty uuid finds the first book item and
    // the loop ends at the first item of another kind.
    for (auto it = store.items.lower_bound({std::string(kSyncKindBook), ""});
         it != store.items.end() && it->first.first == kSyncKindBook; ++it) {
        if (!item_is_live(it->second)) continue;
        for (const auto& [name, field] : it->second.fields) {
            const auto owner = owners.find(name);
            // Fields that are not local files have no owner here, and a file held by the item's
            // own book is no conflict.
            if (owner == owners.end() || owner->second == it->first.second) continue;
            const SyncItem* other = find_sync_item(store, kSyncKindBook, owner->second);
            // If item A names "f:ab12" and the file row belongs to book B, the result is (A, B),
            // provided that B's item exists and is live as well.
            if (other && item_is_live(*other)) return std::pair{it->first.second, owner->second};
        }
    }
    return std::nullopt;
}

}  // namespace

CoreResult<bool> relink_file_items(SyncStore& store, Database& db, std::int64_t stamp) {
    if (auto taken = take_back_kept_files(store, db); !taken) return fail(taken);
    bool joined = false;
    while (true) {
        // Read again in every round, because applying a merged item can change which book holds a
        // file. If A shares a file with B and B another with C, the first round joins one pair and
        // a later one deals with what still overlaps.
        auto owners = file_owners(db);
        if (!owners) return fail(owners);
        const auto pair = books_sharing_a_file(store, *owners);
        // The only successful way out: false when the first search finds no pair, true after at
        // least one join.
        if (!pair) return joined;
        const auto [survivor, merged] = merge_duplicate_items(store, kSyncKindBook, pair->first, pair->second, stamp);
        if (auto applied = apply_remote_book(store, db, merged); !applied) return fail(applied);
        joined = true;
    }
}

}  // namespace lekta
