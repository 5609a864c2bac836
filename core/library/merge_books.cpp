/*
 * Folds one book row, or one removed_books record, into another as a run of separate statements
 * that stops at the first error. The steps before a failure have already run by then, so only a
 * rollback by the caller takes them back.
 */
#include "core/library/merge_books.hpp"

#include "core/library/removed_record.hpp"

namespace lekta {

CoreResult<void> merge_book_into(Database& db, std::int64_t from, std::int64_t into) {
    // Each step reads what still belongs to ?1, so the row of `from` has to outlive them all: the
    // cover subquery would find nothing after the DELETE. A book that is in the same collection as
    // `into` already gives no second membership, as OR IGNORE skips it.
    static constexpr std::string_view kSteps[] = {
        "UPDATE files SET book_id = ?2 WHERE book_id = ?1",
        "INSERT OR IGNORE INTO collection_books (collection_id, book_id)\n"
        "         SELECT collection_id, ?2 FROM collection_books WHERE book_id = ?1",
        "UPDATE books SET cover_path = COALESCE(cover_path,\n"
        "             (SELECT cover_path FROM books WHERE id = ?1)) WHERE id = ?2",
    };
    for (std::string_view sql : kSteps) {
        if (auto done = db.execute(sql, from, into); !done) return std::unexpected(std::move(done.error()));
    }
    if (auto deleted = db.execute("DELETE FROM books WHERE id = ?1", from); !deleted) {
        return std::unexpected(std::move(deleted.error()));
    }
    return {};
}

CoreResult<void> rekey_removed_book(Database& db, std::string_view old_uuid, std::string_view new_uuid) {
    auto old_record = load_removed_book(db, old_uuid);
    if (!old_record) return std::unexpected(std::move(old_record.error()));
    if (!*old_record) return {};
    auto new_record = load_removed_book(db, new_uuid);
    if (!new_record) return std::unexpected(std::move(new_record.error()));

    if (!*new_record) {
        auto moved = db.execute("UPDATE removed_books SET uuid = ?2 WHERE uuid = ?1", old_uuid, new_uuid);
        if (!moved) return std::unexpected(std::move(moved.error()));
        return {};
    }

    // Both uuids have a record, so the lists are joined end to end with repeats kept;
    // reattach_book_rows inserts with OR IGNORE. The old row goes only after the joined lists are
    // stored.
    RemovedRecord& merged = **new_record;
    const RemovedRecord& gone = **old_record;
    merged.files.insert(merged.files.end(), gone.files.begin(), gone.files.end());
    merged.collections.insert(merged.collections.end(), gone.collections.begin(), gone.collections.end());
    auto updated = db.execute("UPDATE removed_books SET files = ?2, collections = ?3 WHERE uuid = ?1", new_uuid,
                              files_to_json(merged.files), collection_ids_to_json(merged.collections));
    if (!updated) return std::unexpected(std::move(updated.error()));
    if (auto deleted = db.execute("DELETE FROM removed_books WHERE uuid = ?1", old_uuid); !deleted) {
        return std::unexpected(std::move(deleted.error()));
    }
    return {};
}

}  // namespace lekta
