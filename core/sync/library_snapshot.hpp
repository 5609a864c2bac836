#pragma once

// The library as the journal records it: every book's syncable fields, read straight from the
// database, each value in its normal form.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/db/sqlite.hpp"

namespace lekta {

struct BookSnapshot {
    // When the book was added (ms since 1970); 1000 when its `added_at` does not read as a date.
    std::int64_t added_ms = 0;
    // Field name -> value in normal form, names in byte order (see field_names.hpp).
    std::map<std::string, nlohmann::json> fields;
};

// Book uuid -> snapshot.
using LibrarySnapshot = std::unordered_map<std::string, BookSnapshot>;

// Reads `files` and `books`; writes only `sync_covers` rows, through cover_sha. Db for a
// statement or a column of the wrong type, Json for a metadata text that is not a JSON object,
// Io for a cover file whose content cannot be read.
CoreResult<LibrarySnapshot> library_snapshot(Database& db, const std::optional<std::filesystem::path>& folder);

}  // namespace lekta
