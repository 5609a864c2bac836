#pragma once

// The library: the library folder and the one SQLite connection to its `lekta.db`, shared as
// one handle around one poisoning mutex. Opening creates the schema, adds missing columns and
// rewrites stored paths that no longer fit a moved folder.
//
// Stored paths: the `path` column of `files` and the `cover_path` column of `books` hold a
// path inside the library folder relative to it, "/"-separated; any other path absolute.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/base/error.hpp"
#include "core/base/poison_mutex.hpp"
#include "core/db/sqlite.hpp"

namespace lekta {

inline constexpr const char* kDatabaseFileName = "lekta.db";

// The books of the last whole-library listing (core/library/kept_listing.hpp).
struct KeptListing;

struct Library {
    // The absolute library folder; some code works with a library that has none.
    std::optional<std::filesystem::path> folder;
    Database connection;
    // Serves the next listing while the database stays unchanged; it checks that itself.
    std::shared_ptr<const KeptListing> kept_listing;
};

using SharedLibrary = std::shared_ptr<PoisonMutex<Library>>;

SharedLibrary share_library(Library library);

// Opens (creating when missing) `lekta.db` in the folder: busy timeout 5000 ms, journal mode
// WAL, foreign keys on, schema, column migration, relocation of stored paths. The first
// failing step ends it with its Db error and the connection is closed.
CoreResult<SharedLibrary> open_library(const std::filesystem::path& folder);

// Runs the connection pragmas (WAL, foreign keys) of the library database.
CoreResult<void> configure_library_connection(Database& db);
// Creates every table and index that is missing: main tables, sync tables, removed books.
CoreResult<void> create_library_schema(Database& db);
// Adds the columns that an older database lacks and the unique index on collections(uuid).
CoreResult<void> migrate_library_schema(Database& db);
// Rewrites the stored paths that no longer fit the folder, in one transaction, and only
// when there is something to rewrite.
CoreResult<void> relocate_stored_paths(Database& db, const std::filesystem::path& folder);

// The new text of one stored path after the folder moved, or none when it stays. keep is the
// number of trailing components that name the file: 3 for book files, 2 for covers.
std::optional<std::string> relocated_path(const std::filesystem::path& folder, std::string_view stored,
                                          std::size_t keep);

// The stored form of a path: relative, "/"-joined, for a path inside the folder (compared
// component by component); otherwise the whole path. Invalid UTF-8 becomes U+FFFD.
std::string to_stored_path(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace lekta
