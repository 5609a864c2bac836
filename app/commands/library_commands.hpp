#pragma once

#include "app/dispatch/command_table.hpp"
#include "core/db/records.hpp"
#include "core/library/facet_counts.hpp"

namespace lekta::app {

// The filter argument of list_books: none for an absent or null member; the error is the
// argument error text.
std::expected<std::optional<Filter>, std::string> decode_filter(const CommandArgs& args);

// The answer of `facets`: three lists of [name, count] pairs sorted by the names' bytes.
std::string facets_json(const FacetCounts& counts);

// list_books, facets, get_book and set_cover, then every other command of the library and
// book areas (reading state, details, series, collections, bulk edit).
void register_library_commands(CommandTable& table);

}  // namespace lekta::app
