#pragma once

// The first step of the commands that send books away (to an e-reader, to a Kindle): the
// chosen books loaded under the library lock, which is released before any file is written.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "app/dispatch/app_state.hpp"
#include "app/dispatch/sync_state.hpp"
#include "core/db/records.hpp"

namespace lekta::app {

// The books of the ids in the order given, with their files: "book {id} not found" for the
// first id without a book, or the database error's text.
std::expected<std::vector<Book>, std::string> copy_to_reader_blocking(AppState& state, Sync* sync,
                                                                      std::span<const std::int64_t> ids);

}  // namespace lekta::app
