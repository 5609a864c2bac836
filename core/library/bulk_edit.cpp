/*
 * One edit is applied to a list of books with five statements that are prepared once and run again
 * for each book. edit_books tests the collections, then reads each book's metadata, which also
 * shows that the book exists, and writes tags, marks and collection links. The changes count only
 * once the commit at the end succeeds. edited_tags works out the new tags without touching the
 * database.
 */
#include "core/library/bulk_edit.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/library/collection_edit.hpp"
#include "core/library/metadata_edit.hpp"
#include "core/db/sqlite.hpp"

namespace lekta {

namespace {

// The explicit test is needed because removing books from a collection that does not exist would
// delete no rows and pass for success.
CoreResult<void> require_collection(Database& db, std::int64_t id) {
    auto statement = db.prepare("SELECT EXISTS(SELECT 1 FROM collections WHERE id = ?1)");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind(1, id); !bound) return std::unexpected(std::move(bound.error()));
    if (auto row = statement->step_row(); !row) return std::unexpected(std::move(row.error()));
    auto exists = statement->column_int64(0);
    if (!exists) return std::unexpected(std::move(exists.error()));
    if (*exists == 0) return std::unexpected(CoreError::not_found("collection " + std::to_string(id)));
    return {};
}

// The statement still stands on the row of the previous book, so it is reset before the new id is
// bound. A step without a row means that no book has the id.
CoreResult<std::string> book_metadata_text(Statement& select, std::int64_t id) {
    select.reset();
    if (auto bound = select.bind(1, id); !bound) return std::unexpected(std::move(bound.error()));
    auto row = select.step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(CoreError::not_found("book " + std::to_string(id)));
    return select.column_text(0);
}

// The values are bound to ?1, ?2 and so on in the order given, so each call must follow the
// numbering in its SQL text.
template <typename... Values>
CoreResult<void> run_again(Statement& statement, const Values&... values) {
    statement.reset();
    if (auto bound = statement.bind_all(values...); !bound) return std::unexpected(std::move(bound.error()));
    auto done = statement.run();
    if (!done) return std::unexpected(std::move(done.error()));
    return {};
}

}  // namespace

// Removal keys must come from collection_name_key, as the tags are compared by that key. Additions
// follow the removals, so a tag named in both stays: removing "old" and adding "Old" respells the
// tag.
std::vector<std::string> edited_tags(const std::vector<std::string>& tags, const std::vector<std::string>& removal_keys,
                                     const std::vector<std::string>& add_tags) {
    const std::unordered_set<std::string> removed(removal_keys.begin(), removal_keys.end());
    std::vector<std::string> kept;
    for (const std::string& tag : tags) {
        if (!removed.contains(collection_name_key(tag))) kept.push_back(tag);
    }
    kept.insert(kept.end(), add_tags.begin(), add_tags.end());
    return clean_name_list(kept);
}

CoreResult<void> edit_books(Library& library, std::span<const std::int64_t> ids, const BulkEdit& edit) {
    std::vector<std::string> removal_keys;
    for (const std::string& tag : edit.remove_tags) removal_keys.push_back(collection_name_key(tag));
    // Without tag changes the metadata text is neither parsed nor rewritten, so a star or status
    // edit also works on a book whose metadata cannot be parsed.
    const bool edits_tags = !edit.add_tags.empty() || !edit.remove_tags.empty();

    Database& db = library.connection;
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    if (edit.add_to_collection)
        if (auto found = require_collection(db, *edit.add_to_collection); !found) return found;
    if (edit.remove_from_collection)
        if (auto found = require_collection(db, *edit.remove_from_collection); !found) return found;

    auto select = db.prepare("SELECT metadata FROM books WHERE id = ?1");
    auto write_metadata = db.prepare("UPDATE books SET metadata = ?1 WHERE id = ?2");
    // An unset value is bound as null, and COALESCE then keeps the column: starred true with no
    // status sets the star to 1 and leaves the status alone.
    auto write_marks = db.prepare(
        "UPDATE books SET starred = COALESCE(?1, starred), status = COALESCE(?2, status)\nWHERE id = ?3");
    // A book that is already in the collection is passed over rather than failing the whole edit.
    // In the same way, leaving a collection that the book is not in deletes nothing and is no
    // error.
    auto join = db.prepare("INSERT OR IGNORE INTO collection_books (collection_id, book_id)\nVALUES (?1, ?2)");
    auto leave = db.prepare("DELETE FROM collection_books WHERE collection_id = ?1 AND book_id = ?2");
    for (auto* statement : {&select, &write_metadata, &write_marks, &join, &leave})
        if (!*statement) return std::unexpected(std::move(statement->error()));

    std::optional<std::int64_t> starred;
    if (edit.starred) starred = *edit.starred ? 1 : 0;
    std::optional<std::string> status;
    if (edit.status) status = std::string(book_status_name(*edit.status));

    for (std::int64_t id : ids) {
        // Read even when no tags change: an UPDATE for a missing id would change no rows and go
        // unnoticed, while this read reports NotFound.
        auto text = book_metadata_text(*select, id);
        if (!text) return std::unexpected(std::move(text.error()));
        if (edits_tags) {
            auto metadata = parse_metadata_json(*text);
            if (!metadata) return std::unexpected(std::move(metadata.error()));
            metadata->tags = edited_tags(metadata->tags, removal_keys, edit.add_tags);
            if (auto done = run_again(*write_metadata, metadata_to_json(*metadata), id); !done) return done;
        }
        if (auto done = run_again(*write_marks, starred, status, id); !done) return done;
        // Joining comes before leaving, so when both name the same collection the book ends up
        // outside it.
        if (edit.add_to_collection)
            if (auto done = run_again(*join, *edit.add_to_collection, id); !done) return done;
        if (edit.remove_from_collection)
            if (auto done = run_again(*leave, *edit.remove_from_collection, id); !done) return done;
    }
    return transaction->commit();
}

}  // namespace lekta
