/*
 * Runs load_books_by_id inside with_library and passes its result on unchanged, so one call yields
 * either the whole list or one error text.
 */
#include "app/delivery/chosen_books.hpp"

#include "app/commands/books_by_id.hpp"
#include "app/dispatch/with_library.hpp"

namespace lekta::app {

std::expected<std::vector<Book>, std::string> copy_to_reader_blocking(AppState& state, Sync* sync,
                                                                      std::span<const std::int64_t> ids) {
    return with_library(state, sync, [&](Library& library) { return load_books_by_id(library, ids); });
}

}  // namespace lekta::app
