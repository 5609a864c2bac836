/*
 * Turns a library book into a self-contained record and later works out which removed books can be
 * offered again. Removal reads the book's row, file rows and collection ids first, writes them as
 * one record, and only then deletes the row they hang on. Listing makes two passes, one over the
 * local records and one over the account's deleted book items. Both drop merged keys and books
 * with a file the library holds again, sharing one prepared digest lookup. The local uuids are
 * loaded before the second pass, which uses them to avoid offering a book twice.
 */
#include "core/library/removed_books.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/db/records.hpp"
#include "core/sync/sync_store.hpp"
#include "core/base/unicode.hpp"

namespace lekta {

namespace {

// Call this only on a result that has failed: it moves the error out, and reading the error of a
// result that holds a value is undefined.
template <typename T>
std::unexpected<CoreError> fail(CoreResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

// Holds one local record's key and its removal time in Unix seconds. Entries that the first
// listing pass skips stay in the vector, so they block an account entry of the same uuid too.
struct LocalEntry {
    std::string uuid;
    std::int64_t removed_at = 0;
};

// Whether the library holds a file with any of these digests again.
CoreResult<bool> any_file_in_library(Statement& lookup, const std::vector<std::string>& digests) {
    // An empty digest list answers false, so a book without files never counts as being back.
    for (const std::string& digest : digests) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset. The
        // early return below leaves the statement on a row, so the reset has to come first, even
        // on the first digest of a new call.
        lookup.reset();
        if (auto bound = lookup.bind(1, digest); !bound) return fail(bound);
        auto found = lookup.step();
        if (!found) return fail(found);
        if (*found) return true;
    }
    return false;
}

// Rows come in no promised order; list_removed_books sorts its result at the end.
CoreResult<std::vector<LocalEntry>> read_local_entries(Database& db) {
    auto statement = db.prepare("SELECT uuid, removed_at FROM removed_books");
    if (!statement) return fail(statement);
    std::vector<LocalEntry> entries;
    while (true) {
        auto stepped = statement->step();
        if (!stepped) return fail(stepped);
        if (!*stepped) break;
        auto uuid = statement->column_text(0);
        if (!uuid) return fail(uuid);
        auto removed_at = statement->column_int64(1);
        if (!removed_at) return fail(removed_at);
        entries.push_back({std::move(*uuid), *removed_at});
    }
    return entries;
}

// An account entry passes when it is a live-keyed, deleted book item, young enough, not also
// removed here, with a title and a file in the account that the library does not hold.
struct AccountCandidate {
    std::string title;
    std::vector<std::string> authors;
    std::vector<std::string> digests;
    std::int64_t removed_ms = 0;
};

std::optional<AccountCandidate> account_candidate(const SyncStore& store, const std::string& key, const SyncItem& item,
                                                  std::int64_t now, const std::vector<LocalEntry>& local) {
    const SyncField* deleted = item.field("deleted");
    // Only a JSON boolean true counts as deleted; a number or a text in the field does not.
    if (!deleted || !deleted->value.is_boolean() || !deleted->value.get<bool>()) return std::nullopt;
    if (resolve_merged_key(store, kSyncKindBook, key) != key) return std::nullopt;
    // Stamps come from the server: an age that does not fit 64 bits is no age at all.
    std::int64_t age = 0;
    // An age of exactly 2,592,000,000 ms (30 days) still passes and one millisecond more does not.
    // A stamp ahead of now gives a negative age, which passes as well.
    if (__builtin_sub_overflow(now, deleted->stamp, &age) || age > kAccountRemovalWindowMs) return std::nullopt;
    // A book removed here is judged by its own record in the first pass, so the account's item for
    // it is left out.
    if (std::any_of(local.begin(), local.end(), [&](const LocalEntry& e) { return e.uuid == key; })) {
        return std::nullopt;
    }
    AccountCandidate candidate;
    candidate.removed_ms = deleted->stamp;
    bool any_uploaded = false;
    // The fields are ordered by name, so those starting with "f:" sit together: the loop starts at
    // the first and stops at the first name without the prefix. A field "f:ab12" yields the digest
    // "ab12" and is paired with the flag "u:ab12".
    for (auto it = item.fields.lower_bound("f:"); it != item.fields.end() && it->first.starts_with("f:"); ++it) {
        std::string digest = it->first.substr(2);
        any_uploaded = any_uploaded || item_field_is_true(item, "u:" + digest);
        // Digests are kept whether uploaded or not: one upload is enough to offer the book, but
        // any of its files in the library rules it out.
        candidate.digests.push_back(std::move(digest));
    }
    const SyncField* title = item.field("title");
    if (!any_uploaded || !title || !title->value.is_string()) return std::nullopt;
    candidate.title = title->value.get<std::string>();
    if (const SyncField* authors = item.field("authors"); authors && authors->value.is_array()) {
        const bool all_texts = std::all_of(authors->value.begin(), authors->value.end(),
                                           [](const nlohmann::json& a) { return a.is_string(); });
        // One author that is not a text leaves the whole list empty instead of partly filled; the
        // candidate is still returned.
        if (all_texts) {
            for (const auto& author : authors->value) candidate.authors.push_back(author.get<std::string>());
        }
    }
    return candidate;
}

}  // namespace

// Everything is read into memory before the first write, because deleting the book also removes
// the file rows and memberships being copied. An unknown id returns false with nothing written.
CoreResult<bool> move_book_to_trash(Database& db, std::int64_t id) {
    auto book = db.prepare(
        "SELECT uuid, metadata, added_at, starred, status, rating, cover_path, position\n"
        "             FROM books WHERE id = ?1");
    if (!book) return fail(book);
    if (auto bound = book->bind(1, id); !bound) return fail(bound);
    auto found = book->step();
    if (!found) return fail(found);
    if (!*found) return false;
    auto uuid = book->column_text(0);
    if (!uuid) return fail(uuid);
    RemovedRecord::Row row;
    {
        auto metadata = book->column_text(1);
        if (!metadata) return fail(metadata);
        auto added_at = book->column_text(2);
        if (!added_at) return fail(added_at);
        auto starred = book->column_int64(3);
        if (!starred) return fail(starred);
        auto status = book->column_text(4);
        if (!status) return fail(status);
        auto rating = book->column_optional_int64(5);
        if (!rating) return fail(rating);
        auto cover_path = book->column_optional_text(6);
        if (!cover_path) return fail(cover_path);
        auto position = book->column_optional_text(7);
        if (!position) return fail(position);
        // The values are matched to the fields of Row by position, so this order must follow the
        // struct's declaration.
        row = {std::move(*metadata), std::move(*added_at), *starred, std::move(*status),
               *rating, std::move(*cover_path), std::move(*position)};
    }

    std::vector<RemovedRecord::File> files;
    {
        auto statement = db.prepare("SELECT format, protection, path, size, sha256 FROM files WHERE book_id = ?1");
        if (!statement) return fail(statement);
        if (auto bound = statement->bind(1, id); !bound) return fail(bound);
        while (true) {
            auto stepped = statement->step();
            if (!stepped) return fail(stepped);
            if (!*stepped) break;
            RemovedRecord::File file;
            auto format = statement->column_text(0);
            if (!format) return fail(format);
            auto protection = statement->column_text(1);
            if (!protection) return fail(protection);
            auto path = statement->column_text(2);
            if (!path) return fail(path);
            auto size = statement->column_int64(3);
            if (!size) return fail(size);
            auto sha256 = statement->column_text(4);
            if (!sha256) return fail(sha256);
            files.push_back({std::move(*format), std::move(*protection), std::move(*path), *size, std::move(*sha256)});
        }
    }

    std::vector<std::int64_t> collections;
    {
        auto statement = db.prepare("SELECT collection_id FROM collection_books WHERE book_id = ?1");
        if (!statement) return fail(statement);
        if (auto bound = statement->bind(1, id); !bound) return fail(bound);
        while (true) {
            auto stepped = statement->step();
            if (!stepped) return fail(stepped);
            if (!*stepped) break;
            auto collection = statement->column_int64(0);
            if (!collection) return fail(collection);
            collections.push_back(*collection);
        }
    }

    // The removal time comes from SQLite's clock in whole seconds, not from the sync clock that
    // list_removed_books receives.
    auto stored = db.execute(
        "INSERT OR REPLACE INTO removed_books (uuid, removed_at, book, files, collections)\n"
        "         VALUES (?1, strftime('%s', 'now'), ?2, ?3, ?4)",
        *uuid, row_to_json(row), files_to_json(files), collection_ids_to_json(collections));
    if (!stored) return fail(stored);
    if (auto deleted = db.execute("DELETE FROM books WHERE id = ?1", id); !deleted) return fail(deleted);
    return true;
}

bool stored_file_exists(Database& db, std::string_view stored_path) {
    std::filesystem::path path(stored_path);
    // An empty path counts as relative; joined to the database folder it names the folder itself,
    // which is not a regular file, so the answer is false.
    const bool relative = stored_path.empty() || stored_path.front() != '/';
    if (relative) {
        // When the connection gives no usable file name with a folder, the path stays as it is and
        // is resolved against the process's working directory.
        if (const auto database = db.filename("main");
            database && is_valid_utf8(database->native()) && database->has_parent_path()) {
            path = database->parent_path() / std::filesystem::path(stored_path);
        }
    }
    std::error_code ec;
    // The overload taking an error code turns a failed check, such as a folder that may not be
    // read, into false instead of an exception.
    return std::filesystem::is_regular_file(path, ec);
}

// An error in any single record, such as a text that does not parse, fails the whole list instead
// of skipping that book.
CoreResult<std::vector<RemovedBook>> list_removed_books(Library& library, std::int64_t now) {
    Database& db = library.connection;
    auto store = load_sync_items(db, library.folder);
    if (!store) return fail(store);
    auto local = read_local_entries(db);
    if (!local) return fail(local);
    auto lookup = db.prepare("SELECT 1 FROM files WHERE sha256 = ?1");
    if (!lookup) return fail(lookup);

    std::vector<RemovedBook> list;
    for (const LocalEntry& entry : *local) {
        auto record = load_removed_book(db, entry.uuid);
        if (!record) return fail(record);
        if (!*record) continue;
        const SyncItem* item = find_sync_item(*store, kSyncKindBook, entry.uuid);
        const auto& files = (*record)->files;
        // A record without files can be restored from its row alone. Otherwise one file is enough,
        // either on disk at its stored path or marked as uploaded in the account; the disk is
        // tried first, and a book the store has no item for depends on it entirely.
        const bool available =
            files.empty() || std::any_of(files.begin(), files.end(), [&](const RemovedRecord::File& file) {
                return stored_file_exists(db, file.path) || (item && item_field_is_true(*item, "u:" + file.sha256));
            });
        if (!available) continue;
        if (resolve_merged_key(*store, kSyncKindBook, entry.uuid) != entry.uuid) continue;
        std::vector<std::string> digests;
        for (const auto& file : files) digests.push_back(file.sha256);
        auto back = any_file_in_library(*lookup, digests);
        if (!back) return fail(back);
        if (*back) continue;
        auto metadata = parse_metadata_json((*record)->row.metadata);
        if (!metadata) return fail(metadata);
        list.push_back({entry.uuid, std::move(metadata->title), std::move(metadata->authors), entry.removed_at});
    }

    for (const auto& [id, item] : store->items) {
        if (id.first != kSyncKindBook) continue;
        auto candidate = account_candidate(*store, id.second, item, now, *local);
        if (!candidate) continue;
        auto back = any_file_in_library(*lookup, candidate->digests);
        if (!back) return fail(back);
        if (*back) continue;
        list.push_back({id.second, std::move(candidate->title), std::move(candidate->authors),
                        candidate->removed_ms / 1000});
    }

    // Stability keeps books equal in time and title in the order they were added, local records
    // before account entries.
    std::stable_sort(list.begin(), list.end(), [](const RemovedBook& a, const RemovedBook& b) {
        if (a.removed_at != b.removed_at) return a.removed_at > b.removed_at;
        return a.title < b.title;
    });
    return list;
}

}  // namespace lekta
