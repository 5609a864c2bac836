#pragma once

// Small lookups of a library book by its uuid, for the journal's work on the library.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/sqlite.hpp"

namespace lekta {

// The id of the book with that uuid, none when there is none.
CoreResult<std::optional<std::int64_t>> book_id_by_uuid(Database& db, std::string_view uuid);

// The cover path of the book with that uuid, none when it has no cover. Db ("query returned no
// rows") when no book has that uuid: callers ask only for a book they have just written.
CoreResult<std::optional<std::string>> cover_path_by_uuid(Database& db, std::string_view uuid);

}  // namespace lekta
