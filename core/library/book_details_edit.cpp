/*
 * Stores edits of a book's row. The full edit checks its input, loads the book and updates the row
 * within one transaction, and then answers from memory with the loaded book and the new values
 * instead of reading the row again. The status edit needs no load and learns from the count of
 * changed rows whether the book exists.
 */
#include "core/library/book_details_edit.hpp"

#include "core/library/book_loading.hpp"
#include "core/library/metadata_edit.hpp"
#include "core/db/sqlite.hpp"

namespace lekta {

CoreResult<Book> update_book_details(Library& library, std::int64_t id, BookDetails details) {
    // Changes details.metadata in place, so the normalised form is what gets stored and given
    // back.
    if (auto normalized = normalize_metadata(details.metadata); !normalized)
        return std::unexpected(std::move(normalized.error()));
    if (details.rating && (*details.rating < 1 || *details.rating > 5))
        return std::unexpected(CoreError::invalid(std::string(kRatingText)));
    // Begun before the load, so that the lookup and the update see the same state of the library.
    auto transaction = Transaction::begin(library.connection);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto loaded = load_book(library, id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (!*loaded) return std::unexpected(CoreError::not_found("book " + std::to_string(id)));
    Book book = std::move(**loaded);

    std::optional<std::int64_t> rating;
    if (details.rating) rating = *details.rating;
    auto written = library.connection.execute(
        "UPDATE books SET metadata = ?1, starred = ?2, status = ?3, rating = ?4 WHERE id = ?5",
        metadata_to_json(details.metadata), std::int64_t{details.starred ? 1 : 0}, book_status_name(details.status),
        rating, id);
    if (!written) return std::unexpected(std::move(written.error()));
    if (auto committed = transaction->commit(); !committed) return std::unexpected(std::move(committed.error()));
    // The metadata may be moved only now, because the UPDATE above still had to turn it into JSON.
    book.metadata = std::move(details.metadata);
    book.starred = details.starred;
    book.status = details.status;
    book.rating = details.rating;
    return book;
}

CoreResult<void> set_book_status(Library& library, std::int64_t id, BookStatus status) {
    auto changed =
        library.connection.execute("UPDATE books SET status = ?1 WHERE id = ?2", book_status_name(status), id);
    if (!changed) return std::unexpected(std::move(changed.error()));
    // SQLite counts a matched row as changed even when it already held the same status, so 0 means
    // that no row has this id.
    if (*changed == 0) return std::unexpected(CoreError::not_found("book " + std::to_string(id)));
    return {};
}

}  // namespace lekta
