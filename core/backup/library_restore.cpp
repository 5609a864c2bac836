/*
 * Merges a backup into the open library in a fixed order, with the manifest read before anything
 * is written. Books are merged before collections because merging yields the row ids that the
 * collection links need; a map from backup uuid to id carries them over. The sync records loaded
 * at the start are handed to each book merge. The records and the collections have transactions of
 * their own and none spans the whole run, so a late error leaves the earlier stages stored.
 */
#include "core/backup/library_restore.hpp"

#include <cerrno>
#include <unordered_map>

#include "core/backup/backup_reader.hpp"
#include "core/backup/book_merge.hpp"
#include "core/backup/settings_restore.hpp"
#include "core/base/unicode.hpp"
#include "core/library/collection_edit.hpp"
#include "core/sync/record_changes.hpp"
#include "core/sync/sync_store.hpp"

namespace lekta {

namespace {

// What merging made of one book of the backup: its row id in this library, and whether the restore
// created the row or found the book already there.
struct RestoredBook {
    std::int64_t id;
    bool added;
};

// The sync records brought up to date with the library. A library that never synced has
// none and records nothing.
CoreResult<SyncStore> load_sync_records(Library& library, std::int64_t stamp) {
    Database& db = library.connection;
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto store = load_sync_items(db, library.folder);
    if (!store) return std::unexpected(std::move(store.error()));
    if (!store->items.empty()) {
        if (auto recorded = record_local_changes(*store, db, stamp); !recorded)
            return std::unexpected(std::move(recorded.error()));
        if (auto saved = save_sync_item(*store, db); !saved) return std::unexpected(std::move(saved.error()));
    }
    // The store is answered only after the commit, so the book merges start from records that the
    // database holds too.
    if (auto committed = transaction->commit(); !committed) return std::unexpected(std::move(committed.error()));
    return store;
}

CoreResult<void> restore_collections_and_series(Database& db, const BackupManifest& manifest,
                                                const std::unordered_map<std::string, RestoredBook>& restored) {
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    for (const SavedCollection& collection : manifest.collections) {
        const std::string name(trim_white_space(collection.name));
        // A name of nothing but white space is passed over together with its list of books.
        if (name.empty()) continue;
        const std::string key = collection_name_key(name);
        auto found = collection_with_key(db, key);
        if (!found) return std::unexpected(std::move(found.error()));
        const bool is_new = !*found;
        // The 0 is a placeholder: when no collection was found, the insert below replaces it
        // before any link is made.
        std::int64_t id = found->value_or(0);
        if (is_new) {
            auto inserted = db.execute("INSERT INTO collections (name, name_key) VALUES (?1, ?2)", name, key);
            if (!inserted) return std::unexpected(std::move(inserted.error()));
            id = db.last_insert_rowid();
        }
        for (const std::string& uuid : collection.books) {
            const auto book = restored.find(uuid);
            // A new collection takes all its restored books, an existing one only those this
            // restore added, so a book the user took out of it does not come back. With A added
            // and B already present, an existing collection gains A alone. A book whose merge
            // failed is not in the map and is skipped.
            if (book == restored.end() || !(is_new || book->second.added)) continue;
            auto linked = db.execute("INSERT OR IGNORE INTO collection_books (collection_id, book_id) VALUES (?1, ?2)",
                                     id, book->second.id);
            if (!linked) return std::unexpected(std::move(linked.error()));
        }
    }
    for (const SeriesMark& mark : manifest.series) {
        // A mark already in the library wins, and so does the earlier of two equal names in the
        // backup. NOCASE folds ASCII letters only: "Dune" and "dune" are one series, "Éa" and "éa"
        // are two.
        auto inserted = db.execute(
            "INSERT INTO series_marks (name, starred, status) SELECT ?1, ?2, ?3\n"
            "WHERE NOT EXISTS (SELECT 1 FROM series_marks WHERE name = ?1 COLLATE NOCASE)",
            mark.name, mark.starred, book_status_name(mark.status));
        if (!inserted) return std::unexpected(std::move(inserted.error()));
    }
    return transaction->commit();
}

}  // namespace

CoreResult<RestoreReport> restore_library(Library& library, const std::filesystem::path& path,
                                          std::int64_t start_stamp, const RestoreProgress& progress) {
    auto opened = read_backup_manifest(path);
    if (!opened) return std::unexpected(std::move(opened.error()));
    const BackupManifest& manifest = opened->manifest;
    auto store = load_sync_records(library, start_stamp);
    if (!store) return std::unexpected(std::move(store.error()));

    RestoreReport report;
    std::unordered_map<std::string, RestoredBook> restored;
    const std::uint64_t total = manifest.books.size();
    for (std::uint64_t i = 0; i < total; ++i) {
        const SavedBook& book = manifest.books[i];
        progress(i, total);
        auto merged = merge_backed_up_book(library, opened->backup, *store, book, report.problems);
        if (!merged) {
            const CoreError& error = merged.error();
            // A full disk would stop the following books as well, so it ends the restore; another
            // failure costs only this book and becomes a line in the report.
            if (error.kind == CoreError::Kind::Io && error.os_code == ENOSPC) return std::unexpected(error);
            report.problems.push_back(book_problem(book.metadata.title, core_error_display(error)));
            continue;
        }
        ++(merged->added ? report.added : report.existing);
        restored.insert_or_assign(book.uuid, RestoredBook{merged->id, merged->added});
    }
    progress(total, total);

    if (auto linked = restore_collections_and_series(library.connection, manifest, restored); !linked) {
        return std::unexpected(std::move(linked.error()));
    }
    if (!library.folder) return std::unexpected(CoreError::invalid(std::string(kNoSettingsFolderText)));
    // The `contains` test has to come first, because `[]` on a const JSON object must not be asked
    // for a missing key. Without the settings a null value goes on.
    const nlohmann::json kindle = manifest.settings.is_object() && manifest.settings.contains("kindle")
                                      ? manifest.settings["kindle"]
                                      : nlohmann::json();
    // Settings that cannot be written are reported as a problem, since books and collections are
    // already in place.
    if (auto problem = restore_kindle_settings(*library.folder, kindle)) report.problems.push_back(std::move(*problem));
    return report;
}

}  // namespace lekta
