/*
 * Edits the series of one book and the mark kept on a series by name. Both functions read the
 * stored row, change it in memory, write it back and commit within one transaction, then return
 * the value they wrote. An error on the way returns before the commit is reached.
 */
#include "core/library/series_edit.hpp"

#include "core/library/book_loading.hpp"
#include "core/library/metadata_edit.hpp"
#include "core/db/sqlite.hpp"
#include "core/base/unicode.hpp"

namespace lekta {

CoreResult<Book> set_series(Library& library, std::int64_t id, std::optional<std::string> series,
                            std::optional<double> position) {
    auto transaction = Transaction::begin(library.connection);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto loaded = load_book(library, id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    // The outer result carries a failure and the inner optional a missing row, so both are tested
    // before the double dereference below.
    if (!*loaded) return std::unexpected(CoreError::not_found("book " + std::to_string(id)));
    Book book = std::move(**loaded);
    // Both members are assigned even when the arguments are absent, so an absent series or
    // position clears the stored one. In mark_series an absent argument keeps the stored value
    // instead.
    book.metadata.series = std::move(series);
    book.metadata.series_index = position;
    // Comes before the UPDATE, so metadata that is refused here never reaches the row.
    if (auto normalized = normalize_metadata(book.metadata); !normalized)
        return std::unexpected(std::move(normalized.error()));
    auto written =
        library.connection.execute("UPDATE books SET metadata = ?1 WHERE id = ?2", metadata_to_json(book.metadata), id);
    if (!written) return std::unexpected(std::move(written.error()));
    if (auto committed = transaction->commit(); !committed) return std::unexpected(std::move(committed.error()));
    return book;
}

CoreResult<SeriesMark> mark_series(Library& library, std::string_view name, std::optional<bool> starred,
                                   std::optional<BookStatus> status) {
    // Trimming first makes a name of white space alone count as empty, and it is refused before a
    // transaction is opened.
    const std::string trimmed(trim_white_space(name));
    if (trimmed.empty()) return std::unexpected(CoreError::invalid(std::string(kEmptySeriesNameText)));
    Database& db = library.connection;
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));

    // Several names may match without regard to case. The comparison name = ?1 yields 1 for an
    // exact match and 0 otherwise, so DESC puts the exact one first and LIMIT 1 takes it.
    auto lookup = db.prepare(
        "SELECT name, starred, status FROM series_marks WHERE name = ?1 COLLATE NOCASE\n"
        "ORDER BY name = ?1 DESC LIMIT 1");
    if (!lookup) return std::unexpected(std::move(lookup.error()));
    if (auto bound = lookup->bind(1, trimmed); !bound) return std::unexpected(std::move(bound.error()));
    auto row = lookup->step();
    if (!row) return std::unexpected(std::move(row.error()));

    // The mark as it stands when no row is found: absent arguments become false and none.
    SeriesMark mark{trimmed, starred.value_or(false), status.value_or(BookStatus::none)};
    if (*row) {
        auto stored_name = lookup->column_text(0);
        if (!stored_name) return std::unexpected(std::move(stored_name.error()));
        auto stored_starred = lookup->column_int64(1);
        if (!stored_starred) return std::unexpected(std::move(stored_starred.error()));
        auto stored_status = lookup->column_text(2);
        if (!stored_status) return std::unexpected(std::move(stored_status.error()));
        // The stored spelling must go into the INSERT for its conflict clause to find this row.
        // With "Dune" stored, marking "dune" updates "Dune" and adds no second row.
        mark.name = std::move(*stored_name);
        mark.starred = starred.value_or(*stored_starred != 0);
        mark.status = status.value_or(book_status_or_none(*stored_status));
    }
    // The query was stepped once and not run to its end, so it is reset before the same table is
    // written.
    lookup->reset();

    auto written = db.execute(
        "INSERT INTO series_marks (name, starred, status) VALUES (?1, ?2, ?3)\n"
        "ON CONFLICT(name) DO UPDATE SET starred = ?2, status = ?3",
        mark.name, std::int64_t{mark.starred ? 1 : 0}, book_status_name(mark.status));
    if (!written) return std::unexpected(std::move(written.error()));
    if (auto committed = transaction->commit(); !committed) return std::unexpected(std::move(committed.error()));
    return mark;
}

}  // namespace lekta
