/*
 * Books go to the trash and come back, each call inside one transaction that only its last step
 * commits, so an early return leaves the library as it was. restore_books first checks every uuid
 * against the list of removed books and then lets restore_in_transaction do the work. That takes a
 * book from its local trash record when there is one and otherwise from its journal item. When the
 * journal holds items, local changes are recorded both before and after the restore.
 */
#include "core/library/book_removal.hpp"

#include <algorithm>
#include <set>

#include "core/library/remote_book.hpp"
#include "core/library/removed_books.hpp"
#include "core/library/removed_record.hpp"
#include "core/db/sqlite.hpp"
#include "core/sync/record_changes.hpp"
#include "core/sync/remote_collection.hpp"
#include "core/sync/sync_store.hpp"

namespace lekta {

namespace {

// Passes on the error of a failed result under another result type; the error is moved out, so the
// result is not to be used again.
template <typename T>
std::unexpected<CoreError> fail(CoreResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

// EXISTS yields one row either way: an unknown uuid is a 0 in that row, not a missing row.
CoreResult<bool> book_with_uuid_exists(Database& db, std::string_view uuid) {
    auto statement = db.prepare("SELECT EXISTS (SELECT 1 FROM books WHERE uuid = ?1)");
    if (!statement) return fail(statement);
    if (auto bound = statement->bind(1, uuid); !bound) return fail(bound);
    if (auto row = statement->step_row(); !row) return fail(row);
    auto exists = statement->column_int64(0);
    if (!exists) return fail(exists);
    return *exists != 0;
}

// No id is named in the insert, so the uuid, not the old id, is what ties the new row to the
// removed book.
CoreResult<void> insert_removed_row(Database& db, std::string_view uuid, const RemovedRecord::Row& row) {
    auto inserted = db.execute(
        "INSERT INTO books\n"
        "             (uuid, metadata, added_at, starred, status, rating, cover_path, position)\n"
        "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        uuid, row.metadata, row.added_at, row.starred, row.status, row.rating, row.cover_path, row.position);
    if (!inserted) return fail(inserted);
    return {};
}

// Begins and commits nothing itself: it must run inside the transaction of restore_books, after
// the check of the uuids.
CoreResult<void> restore_in_transaction(Library& library, std::span<const std::string> uuids, std::int64_t now) {
    Database& db = library.connection;
    auto store = load_sync_items(db, library.folder);
    if (!store) return fail(store);
    // Once the library takes part in sync, removals no sync round has seen yet are recorded
    // first, so that the restore below is stamped after them.
    const bool journal_in_use = !store->items.empty();
    // The flag was taken before anything below touches the store, so the steps before and after
    // the loop are decided alike.
    if (journal_in_use) {
        if (auto recorded = record_local_changes(*store, db, now); !recorded) return recorded;
    }

    // The views point into the caller's uuids, which outlive the set.
    std::set<std::string_view> done;
    for (const std::string& uuid : uuids) {
        // Both copies of a repeated uuid passed the check; the first brings the book back.
        if (!done.insert(uuid).second) continue;
        auto record = load_removed_book(db, uuid);
        if (!record) return fail(record);
        if (*record) {
            // The row goes in first, so that reattach_book_rows finds a book with this uuid to
            // attach things to.
            if (auto inserted = insert_removed_row(db, uuid, (*record)->row); !inserted) return inserted;
            if (auto reattached = reattach_book_rows(db, uuid); !reattached) return reattached;
        } else {
            SyncItem& item = ensure_sync_item(*store, kSyncKindBook, uuid);
            // The mark is cleared before apply_remote_book reads the store, so that the book is
            // built from an item that no longer counts as deleted.
            set_item_field(item, "deleted", false, now);
            if (auto applied = apply_remote_book(*store, db, uuid); !applied) return applied;
        }
    }
    if (journal_in_use) {
        // A book brought back from the account returns to the collections whose items name it;
        // the second recording stamps the books brought back here as no longer deleted.
        for (const std::string& key : collection_keys(*store)) {
            if (auto applied = apply_remote_collection(*store, db, key, now); !applied) return applied;
        }
        if (auto recorded = record_local_changes(*store, db, now); !recorded) return recorded;
        if (auto saved = save_sync_item(*store, db); !saved) return saved;
    }
    return {};
}

}  // namespace

CoreResult<void> remove_books(Library& library, std::span<const std::int64_t> ids) {
    Database& db = library.connection;
    auto transaction = Transaction::begin(db);
    if (!transaction) return fail(transaction);
    for (std::int64_t id : ids) {
        auto moved = move_book_to_trash(db, id);
        if (!moved) return fail(moved);
        // With the ids 4, 9, 4 the first two books move, the third step finds no book 4, and the
        // return without a commit leaves both 4 and 9 in the library.
        if (!*moved) return std::unexpected(CoreError::not_found("book " + std::to_string(id)));
    }
    return transaction->commit();
}

CoreResult<void> restore_books(Library& library, std::span<const std::string> uuids, std::int64_t now) {
    Database& db = library.connection;
    // The check and the restore see one state of the library.
    auto transaction = Transaction::begin(db);
    if (!transaction) return fail(transaction);
    auto listed = list_removed_books(library, now);
    if (!listed) return fail(listed);
    // All uuids are checked before the first change, against one list taken at one moment.
    for (const std::string& uuid : uuids) {
        const bool in_list = std::any_of(listed->begin(), listed->end(),
                                         [&](const RemovedBook& book) { return book.uuid == uuid; });
        if (in_list) continue;
        // This lookup only chooses the message; the call fails either way. A uuid found among the
        // books is already back, any other can no longer be restored.
        auto back = book_with_uuid_exists(db, uuid);
        if (!back) return fail(back);
        return std::unexpected(CoreError::invalid(std::string(*back ? kAlreadyBackText : kCannotBringBackText)));
    }
    if (auto restored = restore_in_transaction(library, uuids, now); !restored) return restored;
    return transaction->commit();
}

}  // namespace lekta
