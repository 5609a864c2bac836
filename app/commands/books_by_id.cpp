/*
 * Loads books one by one by id and returns either the whole list or the first error, never a
 * partial list.
 */
#include "app/commands/books_by_id.hpp"

#include "core/library/book_loading.hpp"

namespace lekta::app {

std::string book_not_found_text(std::int64_t id) { return "book " + std::to_string(id) + " not found"; }

std::expected<std::vector<Book>, std::string> load_books_by_id(Library& library, std::span<const std::int64_t> ids) {
    std::vector<Book> books;
    books.reserve(ids.size());
    for (std::int64_t id : ids) {
        auto loaded = load_book(library, id);
        if (!loaded) return std::unexpected(core_error_to_string(loaded.error()));
        // The load itself worked but found no record, which is told apart from the database error
        // above.
        if (!*loaded) return std::unexpected(book_not_found_text(id));
        books.push_back(std::move(**loaded));
    }
    return books;
}

}  // namespace lekta::app
