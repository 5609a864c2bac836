/*
 * Changes stored books in two ways. Metadata is one JSON text, so a patch is applied by loading
 * the book, changing it in memory, normalising it and writing the whole text back inside a
 * transaction. The rating and the other single columns need no earlier value and are written by
 * one UPDATE, whose count of changed rows tells whether the book exists.
 */
#include "core/library/metadata_edit.hpp"

#include "core/base/unicode.hpp"
#include "core/library/book_loading.hpp"

#include <unordered_set>

namespace lekta {

namespace {

CoreError book_not_found(std::int64_t id) { return CoreError::not_found("book " + std::to_string(id)); }

// A column name cannot be a bound parameter in SQL, so it is pasted into the statement from this
// fixed list, while the value itself is bound.
std::string_view column_name(BookColumn column) {
    switch (column) {
        case BookColumn::starred: return "starred";
        case BookColumn::position: return "position";
    }
    return "starred";
}

}  // namespace

CoreResult<Book> save_metadata(Library& library, std::int64_t id, const MetadataPatch& patch) {
    // Read and written under one write lock, so an edit from another connection in between
    // is neither lost nor overwritten.
    auto transaction = Transaction::begin(library.connection);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto loaded = load_book(library, id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (!*loaded) return std::unexpected(book_not_found(id));
    Book book = std::move(**loaded);
    Metadata& m = book.metadata;

    // A field the patch leaves unset keeps its stored value.
    if (patch.title) m.title = *patch.title;
    if (patch.authors) m.authors = *patch.authors;
    if (patch.language) m.language = patch.language;
    if (patch.publisher) m.publisher = patch.publisher;
    if (patch.description) m.description = patch.description;
    if (patch.series) m.series = patch.series;
    if (patch.tags) m.tags = *patch.tags;
    if (patch.identifiers) m.identifiers = *patch.identifiers;
    if (patch.published) m.published = patch.published;
    if (patch.series_index) m.series_index = patch.series_index;
    // Added tags come after a replaced tag list, so they extend the new one. Case is ignored for
    // ASCII letters and the first spelling stays: with "Sci-Fi" stored, adding "sci-fi", "New" and
    // "new" appends only "New".
    if (!patch.add_tags.empty()) {
        std::unordered_set<std::string> known;
        for (const std::string& t : m.tags) known.insert(ascii_lower(t));
        for (const std::string& tag : patch.add_tags) {
            if (known.insert(ascii_lower(tag)).second) m.tags.push_back(tag);
        }
    }

    // Runs on the patched whole, and on `book` itself, so the returned book carries the same
    // normalised metadata that is stored.
    if (auto normalized = normalize_metadata(m); !normalized) return std::unexpected(std::move(normalized.error()));
    auto written = library.connection.execute("UPDATE books SET metadata = ?1 WHERE id = ?2", metadata_to_json(m), id);
    if (!written) return std::unexpected(std::move(written.error()));
    if (auto committed = transaction->commit(); !committed) return std::unexpected(std::move(committed.error()));
    return book;
}

CoreResult<void> save_rating(Library& library, std::int64_t id, std::optional<std::uint8_t> rating) {
    if (rating && (*rating < 1 || *rating > 5)) return std::unexpected(CoreError::invalid(std::string(kRatingText)));
    // An empty optional clears the column, and a given rating is widened to the 64-bit integer the
    // column is written with.
    std::optional<std::int64_t> stored;
    if (rating) stored = *rating;
    auto changed = library.connection.execute("UPDATE books SET rating = ?1 WHERE id = ?2", stored, id);
    if (!changed) return std::unexpected(std::move(changed.error()));
    // SQLite counts a matched row as changed even when the value stays the same, so zero means
    // that no book has this id.
    if (*changed == 0) return std::unexpected(book_not_found(id));
    return {};
}

CoreResult<void> update_book_field(Library& library, std::int64_t id, BookColumn column, const BookColumnValue& value) {
    const std::string sql = "UPDATE books SET " + std::string(column_name(column)) + " = ?1 WHERE id = ?2";
    auto statement = library.connection.prepare(sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    // The variant's current alternative picks the bind overload, so a SqlNull empties the column.
    auto bound = std::visit([&](const auto& v) { return statement->bind(1, v); }, value);
    if (!bound) return std::unexpected(std::move(bound.error()));
    if (auto bound_id = statement->bind(2, id); !bound_id) return std::unexpected(std::move(bound_id.error()));
    auto changed = statement->run();
    if (!changed) return std::unexpected(std::move(changed.error()));
    if (*changed == 0) return std::unexpected(book_not_found(id));
    return {};
}

}  // namespace lekta
