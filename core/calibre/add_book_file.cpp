/*
 * Attaches a file to an existing book, choosing the path by who already owns its SHA-256: this
 * book is refreshed, another book's file is refused, and unowned content gets a new row. The file
 * is received first because the hash comes from that step. For new content, any cover is extracted
 * before the transaction that stores the row and the cover path. The book is loaded again at the
 * end so that the outcome shows what changed.
 */
#include "core/calibre/add_book_file.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/base/unicode.hpp"
#include "core/library/book_loading.hpp"
#include "core/library/covers.hpp"

namespace lekta {

namespace {

// Used for both the book file and the cover, so the two paths are stored in the same form.
std::string stored_form(const Library& library, const std::filesystem::path& path) {
    return library.folder ? to_stored_path(*library.folder, path) : path_text(path.native());
}

// The file row and the cover, committed together with the stored copy's final name. A failure
// removes the copy when nothing refers to it.
CoreResult<void> insert_file_with_cover(Library& library, std::int64_t book_id, ReceivedFile& received,
                                        const std::optional<std::string>& stored_cover) {
    Database& db = library.connection;
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto copy = book_file_destination(library, received);
    if (!copy) return std::unexpected(std::move(copy.error()));
    // Row, cover path and commit share one result, so a failure in any of them, the commit
    // included, reaches the single cleanup below.
    auto added = [&]() -> CoreResult<void> {
        if (auto row = insert_file_row(db, book_id, received.file, stored_form(library, copy->path)); !row) return row;
        if (stored_cover) {
            auto updated = db.execute("UPDATE books SET cover_path = ?1 WHERE id = ?2", *stored_cover, book_id);
            if (!updated) return std::unexpected(std::move(updated.error()));
        }
        return transaction->commit();
    }();
    if (!added) remove_copy_after_failure(library, received.file, *copy);
    return added;
}

}  // namespace

CoreResult<ImportOutcome> add_file_to_book(Library& library, std::int64_t book_id, const std::filesystem::path& path) {
    auto book = load_existing_book(library, book_id);
    if (!book) return std::unexpected(std::move(book.error()));
    auto received = receive_book_file(library, path);
    if (!received) return std::unexpected(std::move(received.error()));
    const InspectedFile& file = received->file;
    auto owner = book_id_by_sha(library, file.sha256);
    if (!owner) return std::unexpected(std::move(owner.error()));

    ImportOutcome outcome;
    // The outer optional says whether any book holds this content; the inner value is that book's
    // id.
    if (*owner && **owner == book_id) {
        if (auto refreshed = refresh_imported_book(library, book_id, *received, outcome.warnings); !refreshed) {
            return std::unexpected(std::move(refreshed.error()));
        }
    } else if (*owner) {
        return std::unexpected(CoreError::invalid(path_text(path.native()) + " is already in the library as book " +
                                                  std::to_string(**owner)));
    } else {
        std::optional<std::filesystem::path> cover;
        // A cover is looked for just in an unprotected EPUB, and a book that has a cover file
        // keeps it. Extraction may still give none, and then cover_path is left alone.
        if (!has_cover_file(*book) && file.format == Format::epub && file.protection == Protection::none) {
            cover = extract_epub_cover(library, *received, book->uuid, outcome.warnings);
        }
        std::optional<std::string> stored_cover;
        if (cover) stored_cover = stored_form(library, *cover);
        // The extracted cover stays after a failure: it is named after the book and harms nothing.
        if (auto inserted = insert_file_with_cover(library, book_id, *received, stored_cover); !inserted) {
            return std::unexpected(std::move(inserted.error()));
        }
    }
    auto loaded = load_existing_book(library, book_id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    outcome.book = std::move(*loaded);
    outcome.created = false;
    return outcome;
}

}  // namespace lekta
