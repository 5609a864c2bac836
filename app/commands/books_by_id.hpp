#pragma once

// Loading the books that a command names by id, in the order given.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/db/library.hpp"
#include "core/db/records.hpp"

namespace lekta::app {

// "book {id} not found".
std::string book_not_found_text(std::int64_t id);

// The books of the ids with their files, in the order of the ids (an id named twice gives
// the book twice). The first failure ends the walk: "book {id} not found", or the database
// error's text.
std::expected<std::vector<Book>, std::string> load_books_by_id(Library& library, std::span<const std::int64_t> ids);

}  // namespace lekta::app
