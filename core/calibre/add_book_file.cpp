#include "core/calibre/add_book_file.hpp"

#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "core/base/unicode.hpp"
#include "core/library/book_loading.hpp"
#include "core/library/covers.hpp"

namespace lekta {

namespace {

std::string stored_form(const Library& library, const std::filesystem::path& path) {
    return library.folder ? to_stored_path(*library.folder, path) : path_text(path.native());
}

CoreResult<void> insert_file_with_cover(Library& library, std::int64_t book_id, const InspectedFile& file,
                                        const std::string& stored_copy,
                                        const std::optional<std::string>& stored_cover) {
    Database& db = library.connection;
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    if (auto row = insert_file_row(db, book_id, file, stored_copy); !row) return row;
    if (stored_cover) {
        auto updated = db.execute("UPDATE books SET cover_path = ?1 WHERE id = ?2", *stored_cover, book_id);
        if (!updated) return std::unexpected(std::move(updated.error()));
    }
    return transaction->commit();
}

}  // namespace

CoreResult<ImportOutcome> add_file_to_book(Library& library, std::int64_t book_id, const std::filesystem::path& path) {
    auto book = load_existing_book(library, book_id);
    if (!book) return std::unexpected(std::move(book.error()));
    auto file = inspect_book_file(path);
    if (!file) return std::unexpected(std::move(file.error()));
    auto owner = book_id_by_sha(library, file->sha256);
    if (!owner) return std::unexpected(std::move(owner.error()));

    ImportOutcome outcome;
    if (*owner && **owner == book_id) {
        if (auto refreshed = refresh_imported_book(library, book_id, *file, outcome.warnings); !refreshed) {
            return std::unexpected(std::move(refreshed.error()));
        }
    } else if (*owner) {
        return std::unexpected(CoreError::invalid(path_text(path.native()) + " is already in the library as book " +
                                                  std::to_string(**owner)));
    } else {
        auto copy = book_file_destination(library, *file);
        if (!copy) return std::unexpected(std::move(copy.error()));
        std::optional<std::filesystem::path> cover;
        if (!has_cover_file(*book) && file->format == Format::epub && file->protection == Protection::none) {
            cover = extract_epub_cover(library, file->path, book->uuid, outcome.warnings);
        }
        std::optional<std::string> stored_cover;
        if (cover) stored_cover = stored_form(library, *cover);
        auto inserted = insert_file_with_cover(library, book_id, *file, stored_form(library, copy->path), stored_cover);
        if (!inserted) {
            // The extracted cover stays: it is named after the book and harms nothing.
            if (copy->written) ::unlink(copy->path.c_str());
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
