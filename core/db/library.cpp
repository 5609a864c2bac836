#include "core/db/library.hpp"

#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/unicode.hpp"

namespace lekta {

namespace {

// IF NOT EXISTS leaves an older table as it is, so a column added to books here also needs an
// entry in kAddedBookColumns. The cascades remove a deleted book's files and collection rows, but
// only on a connection with foreign_keys on. The UNIQUE on sha256 allows one files row per hash,
// across all books.
constexpr std::string_view kMainTables = R"sql(
CREATE TABLE IF NOT EXISTS books (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    metadata TEXT NOT NULL,
    added_at TEXT NOT NULL DEFAULT (datetime('now')),
    starred INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'none',
    rating INTEGER,
    cover_path TEXT,
    position TEXT
);
CREATE TABLE IF NOT EXISTS files (
    id INTEGER PRIMARY KEY,
    book_id INTEGER NOT NULL REFERENCES books(id) ON DELETE CASCADE,
    format TEXT NOT NULL,
    protection TEXT NOT NULL,
    path TEXT NOT NULL,
    size INTEGER NOT NULL,
    sha256 TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS series_marks (
    name TEXT PRIMARY KEY,
    starred INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'none'
);
CREATE TABLE IF NOT EXISTS collections (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS collection_books (
    collection_id INTEGER NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
    book_id INTEGER NOT NULL REFERENCES books(id) ON DELETE CASCADE,
    PRIMARY KEY (collection_id, book_id)
);
CREATE INDEX IF NOT EXISTS idx_collection_books_book ON collection_books(book_id);
CREATE INDEX IF NOT EXISTS idx_files_book ON files(book_id);
)sql";

// Rows of sync_items are identified by kind and key together, so the same key may occur under two
// kinds.
constexpr std::string_view kSyncTables = R"sql(
CREATE TABLE IF NOT EXISTS sync_items (
    kind TEXT NOT NULL,
    key TEXT NOT NULL,
    fields TEXT NOT NULL,
    dirty TEXT NOT NULL,
    PRIMARY KEY (kind, key)
);
CREATE TABLE IF NOT EXISTS sync_meta (
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sync_covers (
    path TEXT PRIMARY KEY,
    stamp TEXT NOT NULL,
    sha TEXT NOT NULL
);
)sql";

// There is no foreign key to books here: a row is found by uuid and can outlive the book's own
// row, which a cascade would prevent.
constexpr std::string_view kRemovedBooksTable = R"sql(
CREATE TABLE IF NOT EXISTS removed_books (
    uuid TEXT PRIMARY KEY,
    removed_at INTEGER NOT NULL,
    book TEXT NOT NULL,
    files TEXT NOT NULL,
    collections TEXT NOT NULL
);
)sql";

// Both texts are pasted into an ALTER TABLE statement, as SQL cannot bind names, so they must stay
// constants of the program. SQLite accepts a NOT NULL column there only with a default that is not
// NULL.
struct AddedColumn {
    const char* name;
    const char* definition;
};

// Columns that `books` gained after its first release, in the order they are added.
constexpr AddedColumn kAddedBookColumns[] = {
    {"starred", "INTEGER NOT NULL DEFAULT 0"},
    {"status", "TEXT NOT NULL DEFAULT 'none'"},
    {"rating", "INTEGER"},
    {"cover_path", "TEXT"},
    {"position", "TEXT"},
};

// The components of a path, with the root as "/" (see path_components).
std::vector<std::string_view> components_of(const std::filesystem::path& path) {
    // The views point into the path's own text, so the path must outlive them; a temporary
    // argument would leave them dangling.
    return path_components(path.native());
}

// The components of path after those of folder, or none when path is not inside folder.
std::optional<std::vector<std::string_view>> components_below(const std::vector<std::string_view>& folder,
                                                              const std::vector<std::string_view>& path) {
    // With the folder /data/lib, the path /data/lib2/a.epub is outside, since "lib" and "lib2"
    // differ as components although the texts begin alike. The folder itself yields an empty list,
    // which is not the same as none.
    if (path.size() < folder.size()) return std::nullopt;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (folder[i] != path[i]) return std::nullopt;
    }
    return std::vector<std::string_view>(path.begin() + static_cast<std::ptrdiff_t>(folder.size()), path.end());
}

// Expects components without the root: books, 12 and a.epub become books/12/a.epub, whereas a
// leading "/" would be followed by a second slash.
std::string join_as_text(const std::vector<std::string_view>& components) {
    std::string out;
    for (const auto& component : components) {
        if (!out.empty()) out += '/';
        out += lossy_utf8(component);
    }
    return out;
}

bool names_existing(const std::filesystem::path& path) {
    // The overload with an error_code does not throw for a path that cannot be examined, so one
    // bad row does not end the opening with an exception.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Stricter than names_existing: a directory does not count, while a symbolic link is followed to
// its target.
bool names_regular_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Changes are gathered first and written later, so that no UPDATE alters a table while a SELECT is
// still stepping through it.
struct PathChange {
    std::int64_t id;
    std::string path;
};

// The query must give the id in column 0 and the path in column 1. Rows for which relocated_path
// answers none are left out, so an empty result means that nothing needs writing.
CoreResult<std::vector<PathChange>> collect_changes(Database& db, std::string_view query,
                                                    const std::filesystem::path& folder, std::size_t keep) {
    auto statement = db.prepare(query);
    if (!statement) return std::unexpected(std::move(statement.error()));
    std::vector<PathChange> changes;
    for (;;) {
        auto row = statement->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        auto id = statement->column_int64(0);
        if (!id) return std::unexpected(std::move(id.error()));
        auto path = statement->column_text(1);
        if (!path) return std::unexpected(std::move(path.error()));
        if (auto relocated = relocated_path(folder, *path, keep)) changes.push_back({*id, std::move(*relocated)});
    }
    return changes;
}

CoreResult<void> apply_changes(Database& db, std::string_view update, const std::vector<PathChange>& changes) {
    if (changes.empty()) return {};
    auto statement = db.prepare(update);
    if (!statement) return std::unexpected(std::move(statement.error()));
    for (const auto& change : changes) {
        // SQLite refuses to bind values to a statement that has run and was not reset. The update
        // must take the path as ?1 and the id as ?2, the order used below.
        statement->reset();
        if (auto bound = statement->bind_all(change.path, change.id); !bound) return bound;
        if (auto ran = statement->run(); !ran) return std::unexpected(std::move(ran.error()));
    }
    return {};
}

}  // namespace

SharedLibrary share_library(Library library) { return std::make_shared<PoisonMutex<Library>>(std::move(library)); }

CoreResult<void> configure_library_connection(Database& db) {
    if (auto wal = db.execute_batch("PRAGMA journal_mode = WAL"); !wal) return wal;
    // In WAL mode NORMAL never corrupts the database; it only spares a disk flush per commit,
    // which otherwise dominates importing many books.
    if (auto sync = db.execute_batch("PRAGMA synchronous = NORMAL"); !sync) return sync;
    // SQLite holds this setting per connection and normally starts with it off, so it has to be
    // set on every opening. It has no effect inside a transaction and therefore must run outside
    // one.
    return db.execute_batch("PRAGMA foreign_keys = ON");
}

CoreResult<void> create_library_schema(Database& db) {
    for (std::string_view batch : {kMainTables, kSyncTables, kRemovedBooksTable}) {
        if (auto created = db.execute_batch(batch); !created) return created;
    }
    return {};
}

CoreResult<void> migrate_library_schema(Database& db) {
    std::set<std::string> columns;
    {
        // Each row describes one column, with its name at index 1. The block ends this statement
        // before ALTER TABLE changes the table that it describes.
        auto info = db.prepare("PRAGMA table_info(books)");
        if (!info) return std::unexpected(std::move(info.error()));
        for (;;) {
            auto row = info->step();
            if (!row) return std::unexpected(std::move(row.error()));
            if (!*row) break;
            auto name = info->column_text(1);
            if (!name) return std::unexpected(std::move(name.error()));
            columns.insert(std::move(*name));
        }
    }
    for (const auto& column : kAddedBookColumns) {
        // A books table with only id, uuid, metadata and added_at gets all five columns; one just
        // created from kMainTables has them already and gets none.
        if (columns.contains(column.name)) continue;
        const std::string sql = std::string("ALTER TABLE books ADD COLUMN ") + column.name + " " + column.definition;
        if (auto added = db.execute_batch(sql); !added) return added;
    }

    // kMainTables creates collections without uuid, so this step does its work on a new database
    // too.
    auto has_uuid = db.prepare("SELECT 1 FROM pragma_table_info('collections') WHERE name = 'uuid'");
    if (!has_uuid) return std::unexpected(std::move(has_uuid.error()));
    auto found = has_uuid->step();
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) {
        if (auto added = db.execute_batch("ALTER TABLE collections ADD COLUMN uuid TEXT"); !added) return added;
    }
    // ALTER TABLE cannot add a UNIQUE column in SQLite, so uniqueness comes from an index, which
    // needs the column to exist first. NULLs count as distinct in it, so many collections may lack
    // a uuid.
    if (auto index = db.execute_batch("CREATE UNIQUE INDEX IF NOT EXISTS idx_collections_uuid ON collections(uuid)"); !index) {
        return index;
    }
    // The rows that still hold an absolute path, which relocate_stored_paths looks at on every
    // opening: usually none, so it reads two empty indexes instead of every row of both tables
    // (a book's cover path sits behind its metadata text).
    return db.execute_batch(R"sql(
CREATE INDEX IF NOT EXISTS idx_files_absolute_path ON files(id) WHERE substr(path, 1, 1) = '/';
CREATE INDEX IF NOT EXISTS idx_books_absolute_cover ON books(id) WHERE substr(cover_path, 1, 1) = '/';
)sql");
}

// In the folder /data/lib, /data/lib/books/12/a.epub is stored as books/12/a.epub, while
// /mnt/a.epub keeps its whole text. The folder itself would give an empty text.
std::string to_stored_path(const std::filesystem::path& folder, const std::filesystem::path& path) {
    const auto path_parts = components_of(path);
    if (auto rest = components_below(components_of(folder), path_parts)) return join_as_text(*rest);
    return lossy_utf8(path.native());
}

std::optional<std::string> relocated_path(const std::filesystem::path& folder, std::string_view stored,
                                          std::size_t keep) {
    if (stored.empty() || stored.front() != '/') return std::nullopt;
    const std::filesystem::path path{std::string(stored)};
    const auto parts = path_components(stored);
    // The path is absolute but inside the present folder, so only its form changes and the disk is
    // not asked.
    if (components_below(components_of(folder), parts)) return to_stored_path(folder, path);

    // Taking more components than the path has would step before the start of the vector.
    const std::size_t taken = std::min(keep, parts.size());
    const std::vector<std::string_view> tail(parts.end() - static_cast<std::ptrdiff_t>(taken), parts.end());
    // With keep 3, /old/lib/books/12/a.epub gives the tail books, 12, a.epub and goes on;
    // /old/other/12/a.epub gives other, 12, a.epub and stays as it is.
    if (tail.empty() || (tail.front() != "books" && tail.front() != "covers")) return std::nullopt;
    // A file still present at its old place keeps its path, even if the folder holds one with the
    // same tail.
    if (names_existing(path)) return std::nullopt;
    std::filesystem::path candidate = folder;
    for (const auto& component : tail) candidate /= std::string(component);
    // The new path is taken only when a file is really there. Otherwise the absolute path stays in
    // the row, and the next opening tries again.
    if (!names_regular_file(candidate)) return std::nullopt;
    return to_stored_path(folder, candidate);
}

CoreResult<void> relocate_stored_paths(Database& db, const std::filesystem::path& folder) {
    // Only absolute paths can need it; the rows of a settled library are all relative, and the
    // partial indexes of migrate_library_schema name the others (the WHERE clauses match theirs).
    auto files = collect_changes(db, "SELECT id, path FROM files WHERE substr(path, 1, 1) = '/'", folder, 3);
    if (!files) return std::unexpected(std::move(files.error()));
    // For a book without a cover, substr gives NULL, the comparison is not true and the row is
    // left out.
    auto covers = collect_changes(db, "SELECT id, cover_path FROM books WHERE substr(cover_path, 1, 1) = '/'", folder, 2);
    if (!covers) return std::unexpected(std::move(covers.error()));
    if (files->empty() && covers->empty()) return {};

    // One transaction spans both tables, and its commit is reached only after both updates have
    // succeeded.
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    if (auto done = apply_changes(db, "UPDATE files SET path = ?1 WHERE id = ?2", *files); !done) return done;
    if (auto done = apply_changes(db, "UPDATE books SET cover_path = ?1 WHERE id = ?2", *covers); !done) return done;
    return transaction->commit();
}

CoreResult<SharedLibrary> open_library(const std::filesystem::path& folder) {
    auto db = Database::open(folder / kDatabaseFileName);
    if (!db) return std::unexpected(std::move(db.error()));
    if (auto step = configure_library_connection(*db); !step) return std::unexpected(std::move(step.error()));
    if (auto step = create_library_schema(*db); !step) return std::unexpected(std::move(step.error()));
    if (auto step = migrate_library_schema(*db); !step) return std::unexpected(std::move(step.error()));
    if (auto step = relocate_stored_paths(*db, folder); !step) return std::unexpected(std::move(step.error()));
    // Until this point the connection is known to this function alone, so the steps above need no
    // lock.
    return share_library(Library{.folder = folder, .connection = std::move(*db), .kept_listing = nullptr});
}

}  // namespace lekta
