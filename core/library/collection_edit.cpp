/*
 * Collections are created, rewritten and deleted here, with names told apart by a key rather than
 * by their spelling. save_collection cleans its input, then in one transaction checks who holds
 * the key, checks the books, and writes the collection row and its full member list.
 * delete_collection needs only a single statement.
 */
#include "core/library/collection_edit.hpp"

#include <algorithm>

#include "core/db/sqlite.hpp"
#include "core/base/unicode.hpp"

namespace lekta {

namespace {

CoreError collection_not_found(std::int64_t id) { return CoreError::not_found("collection " + std::to_string(id)); }

CoreResult<bool> book_exists(Database& db, std::int64_t id) {
    auto statement = db.prepare("SELECT EXISTS(SELECT 1 FROM books WHERE id = ?1)");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind(1, id); !bound) return std::unexpected(std::move(bound.error()));
    if (auto row = statement->step_row(); !row) return std::unexpected(std::move(row.error()));
    auto exists = statement->column_int64(0);
    if (!exists) return std::unexpected(std::move(exists.error()));
    return *exists != 0;
}

}  // namespace

// " Sci-Fi " and "sci-fi" share the key "sci-fi". The key is stored in name_key and also decides
// which tags a bulk edit removes, so a change to the folding would affect both and leave stored
// keys that no longer match.
std::string collection_name_key(std::string_view name) { return unicode_lower(trim_white_space(name)); }

// Expects a finished key: a raw name such as "Sci-Fi" would miss the stored "sci-fi". No match is
// an empty optional, not an error.
CoreResult<std::optional<std::int64_t>> collection_with_key(Database& db, std::string_view key) {
    return query_optional_int64(db, "SELECT id FROM collections WHERE name_key = ?1", key);
}

CoreResult<Collection> save_collection(Library& library, std::optional<std::int64_t> id,
                                       const CollectionDetails& details) {
    // The stored name keeps its letter case and loses only the outer white space.
    const std::string name(trim_white_space(details.name));
    if (name.empty()) return std::unexpected(CoreError::invalid(std::string(kEmptyCollectionNameText)));
    const std::string key = collection_name_key(name);
    // Sorting brings repeats together for unique: 5, 2, 5 becomes 2, 5. Each pair is thus inserted
    // once, and the returned collection lists its books in ascending order.
    std::vector<std::int64_t> members = details.book_ids;
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());

    Database& db = library.connection;
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));

    auto holder = collection_with_key(db, key);
    if (!holder) return std::unexpected(std::move(holder.error()));
    // A collection may hold its own key: renaming collection 3 from "Sci-Fi" to "SCI-FI" finds
    // holder 3 and goes on, while a new collection or another id is refused.
    if (*holder && (!id || **holder != *id))
        return std::unexpected(CoreError::invalid("A collection named '" + name + "' already exists"));

    for (std::int64_t book : members) {
        auto exists = book_exists(db, book);
        if (!exists) return std::unexpected(std::move(exists.error()));
        if (!*exists) return std::unexpected(CoreError::not_found("book " + std::to_string(book)));
    }

    std::int64_t collection_id = 0;
    if (id) {
        auto renamed = db.execute("UPDATE collections SET name = ?1, name_key = ?2 WHERE id = ?3", name, key, *id);
        if (!renamed) return std::unexpected(std::move(renamed.error()));
        // SQLite counts matched rows even when the values stay the same, so saving an unchanged
        // name is not mistaken for a missing collection.
        if (*renamed == 0) return std::unexpected(collection_not_found(*id));
        // The member list is replaced, not merged: the details must carry every book that is to
        // stay, and an empty list empties the collection.
        auto emptied = db.execute("DELETE FROM collection_books WHERE collection_id = ?1", *id);
        if (!emptied) return std::unexpected(std::move(emptied.error()));
        collection_id = *id;
    } else {
        auto inserted = db.execute("INSERT INTO collections (name, name_key) VALUES (?1, ?2)", name, key);
        if (!inserted) return std::unexpected(std::move(inserted.error()));
        // Read before the member rows go in, as a later insert could change the last rowid.
        collection_id = db.last_insert_rowid();
    }

    auto insert = db.prepare("INSERT INTO collection_books (collection_id, book_id) VALUES (?1, ?2)");
    if (!insert) return std::unexpected(std::move(insert.error()));
    for (std::int64_t book : members) {
        // SQLite refuses new bindings on a statement that has run and was not reset.
        insert->reset();
        if (auto bound = insert->bind_all(collection_id, book); !bound) return std::unexpected(std::move(bound.error()));
        if (auto done = insert->run(); !done) return std::unexpected(std::move(done.error()));
    }
    // The collection is returned only once it is committed.
    if (auto committed = transaction->commit(); !committed) return std::unexpected(std::move(committed.error()));
    return Collection{collection_id, name, std::move(members)};
}

CoreResult<void> delete_collection(Library& library, std::int64_t id) {
    auto deleted = library.connection.execute("DELETE FROM collections WHERE id = ?1", id);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    // No row deleted means an unknown id, so deleting the same collection twice fails the second
    // time.
    if (*deleted == 0) return std::unexpected(collection_not_found(id));
    return {};
}

}  // namespace lekta
