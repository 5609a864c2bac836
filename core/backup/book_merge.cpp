/*
 * Merges one saved book in two stages: files first, database rows second. merge_backed_up_book
 * looks for a library book by uuid and then by file digest, and has place_backup_file stage,
 * verify and rename each file that is not on disk. write_book_rows then updates or inserts the
 * book and its files in one transaction, so new rows refer to files already in place. The cover
 * comes last, because saving it needs the book's id. Single files and covers that fail become
 * problems, while a full disk during file placement ends the merge.
 */
#include "core/backup/book_merge.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/backup/copy_and_hash.hpp"
#include "core/base/file_names.hpp"
#include "core/base/random_uuid.hpp"
#include "core/base/unicode.hpp"
#include "core/library/book_loading.hpp"
#include "core/library/book_query.hpp"
#include "core/library/covers.hpp"
#include "core/library/remote_book.hpp"

namespace lekta {

namespace {

// Sets a full disk apart from other file errors, since the remaining files would most likely fail
// the same way.
bool is_full_disk(const CoreError& error) { return error.kind == CoreError::Kind::Io && error.os_code == ENOSPC; }

// Follows symbolic links; a path that cannot be examined counts as no file.
bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The staging file in the downloads folder: deleted unless it was renamed into place.
class StagingFile {
public:
    // Takes over an open descriptor and the file's path; copying is disabled because two owners
    // would close and unlink twice.
    StagingFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;
    ~StagingFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    CoreResult<void> move_to(const std::filesystem::path& destination) {
        if (::rename(path_.c_str(), destination.c_str()) != 0) return std::unexpected(CoreError::io(errno));
        // The staging name no longer exists after the rename, so the destructor has nothing left
        // to unlink.
        path_.clear();
        return {};
    }

private:
    std::filesystem::path path_;
    int fd_;
};

// Points into the saved book's file list, so that book must outlive the list of placed files and
// stay unchanged.
struct PlacedFile {
    const SavedFile* file;
    std::string destination;
};

struct FileRow {
    std::int64_t book_id;
    std::string path;
};
// An empty optional means that no row has this digest, which is not an error. With several rows,
// the first one returned is taken.
CoreResult<std::optional<FileRow>> file_row_by_sha(Database& db, std::string_view sha256) {
    auto statement = db.prepare("SELECT book_id, path FROM files WHERE sha256 = ?1");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind(1, sha256); !bound) return std::unexpected(std::move(bound.error()));
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<FileRow>{};
    auto book_id = statement->column_int64(0);
    if (!book_id) return std::unexpected(std::move(book_id.error()));
    auto path = statement->column_text(1);
    if (!path) return std::unexpected(std::move(path.error()));
    return std::optional<FileRow>{FileRow{*book_id, std::move(*path)}};
}

// The match decides between completing an existing book and inserting a new one under the key.
// Returns the id of the row either way.
CoreResult<std::int64_t> write_book_rows(Library& library, const SavedBook& book, const std::string& key,
                                         std::optional<std::int64_t> match, const std::vector<PlacedFile>& placed) {
    Database& db = library.connection;
    // A rating outside 1 to 5 is dropped rather than clamped: 0 or 7 is stored as no rating at
    // all.
    const std::optional<std::int64_t> rating =
        book.rating && *book.rating >= 1 && *book.rating <= 5 ? std::optional<std::int64_t>(*book.rating) : std::nullopt;
    // A position outside 0 to 1 is dropped in the same way, without failing the book.
    const std::optional<std::string> position =
        book.position && book.position->progress >= 0 && book.position->progress <= 1
            ? std::optional<std::string>(position_to_json(*book.position))
            : std::nullopt;
    const std::string status(book_status_name(book.status));

    // Book row, file rows and reattached rows are committed together; the commit is reached only
    // when every statement before it succeeded.
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    std::int64_t id = 0;
    if (match) {
        id = *match;
        auto stored = read_book_metadata(library, id);
        if (!stored) return std::unexpected(std::move(stored.error()));
        auto metadata = parse_metadata_json(*stored);
        if (!metadata) return std::unexpected(std::move(metadata.error()));
        fill_missing_metadata(*metadata, book.metadata);
        // COALESCE keeps a rating or position the library has, and a status gives way only when it
        // is 'none'. A library rating of 4 thus survives a saved 2. The star and the added date of
        // a matched book are not touched.
        auto updated = db.execute(
            "UPDATE books SET metadata = ?2, rating = COALESCE(rating, ?3),\n"
            "position = COALESCE(position, ?4),\n"
            "status = CASE status WHEN 'none' THEN ?5 ELSE status END\n"
            "WHERE id = ?1",
            id, metadata_to_json(*metadata), rating, position, status);
        if (!updated) return std::unexpected(std::move(updated.error()));
    } else {
        // SQLite's datetime() gives NULL for a missing or unreadable date, so such a book counts
        // as added now.
        auto inserted = db.execute(
            "INSERT INTO books (uuid, metadata, added_at, starred, status, rating, position)\n"
            "VALUES (?1, ?2, COALESCE(datetime(?3), datetime('now')), ?4, ?5, ?6, ?7)",
            key, metadata_to_json(book.metadata), book.added_at, book.starred, status, rating, position);
        if (!inserted) return std::unexpected(std::move(inserted.error()));
        id = db.last_insert_rowid();
    }
    for (const PlacedFile& placed_file : placed) {
        const SavedFile& file = *placed_file.file;
        // OR IGNORE passes over a row that would break a uniqueness constraint, so a file whose
        // row survived while its content was missing does not fail the book. The size is capped
        // because SQLite integers are signed 64-bit.
        auto inserted = db.execute(
            "INSERT OR IGNORE INTO files (book_id, format, protection, path, size, sha256)\n"
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            id, format_name(file.format), protection_name(file.protection), placed_file.destination,
            static_cast<std::int64_t>(std::min<std::uint64_t>(file.size, std::numeric_limits<std::int64_t>::max())),
            file.sha256);
        if (!inserted) return std::unexpected(std::move(inserted.error()));
    }
    if (!match) {
        // Runs only for a book inserted here, after its row exists and before the commit.
        if (auto reattached = reattach_book_rows(db, key); !reattached) return std::unexpected(std::move(reattached.error()));
    }
    if (auto committed = transaction->commit(); !committed) return std::unexpected(std::move(committed.error()));
    return id;
}

// The backup's cover for a book that has none on disk; a failure is only a problem.
CoreResult<void> restore_cover(Library& library, const OpenedBackup& backup, const SavedBook& book, std::int64_t id,
                               std::vector<std::string>& problems) {
    // Loads the book again to see its state after the merge. The caller must have checked that the
    // saved book names a cover, as it is dereferenced below.
    auto loaded = load_book(library, id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    // A recorded cover path is not enough: when its file is gone, the backup's cover is restored.
    if (*loaded && (*loaded)->cover_path && is_regular_file(*(*loaded)->cover_path)) return {};
    // The lambda gathers a failed read and a failed save into one result, so both end as the same
    // kind of problem.
    auto stored = [&]() -> CoreResult<void> {
        auto bytes = read_backup_entry_to_memory(backup, *book.cover);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        auto saved = save_cover(library, id, *bytes, extension_or_bin(*book.cover));
        if (!saved) return std::unexpected(std::move(saved.error()));
        return {};
    }();
    if (!stored) {
        problems.push_back(
            book_problem(book.metadata.title, "its cover was not restored (" + core_error_display(stored.error()) + ")"));
    }
    return {};
}

}  // namespace

std::optional<std::string> parse_backup_uuid(std::string_view text) {
    std::string_view body = text;
    // Braces add 2 characters to the 36 of the hyphenated form, the prefix adds 9. Either wrapper
    // therefore has to enclose the hyphenated form; 32 bare digits are accepted only on their own.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') body = text.substr(1, 36);
    else if (text.size() == 45 && ascii_equal_ignore_case(text.substr(0, 9), "urn:uuid:")) body = text.substr(9);
    std::string digits;
    if (body.size() == 36) {
        for (std::size_t i = 0; i < body.size(); ++i) {
            const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
            // Fails both for a missing hyphen at one of the four places and for a hyphen anywhere
            // else, so exactly 32 characters are collected.
            if (hyphen_place != (body[i] == '-')) return std::nullopt;
            if (!hyphen_place) digits += body[i];
        }
    } else if (body.size() == 32 && body.data() == text.data()) {
        digits = body;
    } else {
        return std::nullopt;
    }
    // Until here only the length and the hyphens were checked; this loop rejects letters such as
    // 'g'.
    for (char c : digits) {
        if (!is_hex(c)) return std::nullopt;
    }
    // One spelling for all accepted forms, since the result is compared as text with the uuids in
    // the database.
    digits = ascii_lower(digits);
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) + "-" +
           digits.substr(20);
}

void fill_missing_metadata(Metadata& library, const Metadata& backup) {
    if (library.authors.empty()) library.authors = backup.authors;
    if (!library.language) library.language = backup.language;
    if (!library.publisher) library.publisher = backup.publisher;
    if (!library.description) library.description = backup.description;
    if (library.identifiers.empty()) library.identifiers = backup.identifiers;
    // The index means something only within its series, so a library series without an index does
    // not receive the backup's.
    if (!library.series) {
        library.series = backup.series;
        library.series_index = backup.series_index;
    }
    if (library.tags.empty()) library.tags = backup.tags;
    if (!library.published) library.published = backup.published;
}

// The destination is touched only by the final rename, so a failed or damaged copy never leaves a
// partial file there.
CoreResult<void> place_backup_file(Library& library, const OpenedBackup& backup, const SavedFile& file,
                                   std::string_view destination) {
    auto downloads = downloads_folder(library);
    if (!downloads) return std::unexpected(std::move(downloads.error()));
    // A random name keeps this staging file apart from others in the same folder.
    const std::filesystem::path staging_path = *downloads / random_uuid_v4();
    const int fd = ::open(staging_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(CoreError::io(errno));
    StagingFile staging(staging_path, fd);
    Sha256 hasher;
    // An entry longer than its recorded size never matches its digest.
    const std::uint64_t limit = file.size == std::numeric_limits<std::uint64_t>::max() ? file.size : file.size + 1;
    auto read = read_backup_entry(backup, file.path, [&](ByteSource& entry) -> CoreResult<void> {
        // With a recorded size of 100, at most 101 bytes are read: enough to make the digest
        // differ, without filling the disk from an oversized entry. At the largest 64-bit value,
        // adding 1 would wrap to 0 and read nothing.
        LimitedSource limited(entry, limit);
        DescriptorSink sink(staging.fd());
        auto copied = copy_and_hash(limited, sink, hasher);
        if (!copied) return std::unexpected(std::move(copied.error().error));
        return {};
    });
    if (!read) return std::unexpected(std::move(read.error()));
    if (hasher.hex_digest() != file.sha256) return std::unexpected(CoreError::invalid(std::string(kDamagedInBackupText)));
    // Flushed before the rename, so that the final name does not come to stand for content that
    // was never written out.
    if (::fsync(staging.fd()) != 0) return std::unexpected(CoreError::io(errno));
    const std::filesystem::path target(resolve_stored_path(library, destination));
    std::error_code ec;
    // A folder that already exists is no error here; the first file under a digest prefix creates
    // it.
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(CoreError::io(ec));
    return staging.move_to(target);
}

CoreResult<MergedBook> merge_backed_up_book(Library& library, const OpenedBackup& backup, const SyncStore& store,
                                            const SavedBook& book, std::vector<std::string>& problems) {
    const auto parsed = parse_backup_uuid(book.uuid);
    if (!parsed) return std::unexpected(CoreError::invalid(std::string(kDamagedHereText)));
    // Follows merges recorded by sync, so a book merged away under its old uuid is looked up by
    // the key that replaced it.
    const std::string key = resolve_merged_key(store, kSyncKindBook, *parsed);
    auto match = query_optional_int64(library.connection, "SELECT id FROM books WHERE uuid = ?1", key);
    if (!match) return std::unexpected(std::move(match.error()));

    std::vector<PlacedFile> placed;
    for (const SavedFile& file : book.files) {
        // Checked before use because the digest becomes part of a path below; hex digits alone
        // cannot form separators or "..".
        if (!is_lower_hex_digest(file.sha256)) return std::unexpected(CoreError::invalid(std::string(kDamagedHereText)));
        auto row = file_row_by_sha(library.connection, file.sha256);
        if (!row) return std::unexpected(std::move(row.error()));
        std::string destination;
        if (*row) {
            // Without a uuid match, the first file the library knows decides the book. Later files
            // do not change it, even if their rows belong to another one.
            if (!*match) *match = (*row)->book_id;
            // The content is already there, so neither a copy nor a new row is needed.
            if (is_regular_file(resolve_stored_path(library, (*row)->path))) continue;
            // The row exists but its file is gone, so the file returns to the path the row already
            // names.
            destination = (*row)->path;
        } else {
            // The content decides the name: a digest starting with "3f" and a file ending in
            // ".EPUB" give "books/3f/3f....epub".
            destination = "books/" + file.sha256.substr(0, 2) + "/" + file.sha256 + "." +
                          ascii_lower(extension_or_bin(file.path));
        }
        auto put = place_backup_file(library, backup, file, destination);
        if (put) {
            placed.push_back({&file, std::move(destination)});
        } else if (is_full_disk(put.error())) {
            // Other failures cost only this file, and the loop goes on with the next.
            return std::unexpected(std::move(put.error()));
        } else {
            problems.push_back(book_problem(book.metadata.title, core_error_display(put.error())));
        }
    }
    // A new book needs at least one placed file, or it would be a record with nothing to read. A
    // matched book may go on without any, since its metadata can still be completed.
    if (!*match && placed.empty()) return std::unexpected(CoreError::invalid(std::string(kNotInBackupText)));

    auto id = write_book_rows(library, book, key, *match, placed);
    if (!id) return std::unexpected(std::move(id.error()));
    if (book.cover) {
        if (auto cover = restore_cover(library, backup, book, *id, problems); !cover) {
            return std::unexpected(std::move(cover.error()));
        }
    }
    // A match by file counts like one by uuid: only a book with neither is reported as added.
    return MergedBook{*id, !match->has_value()};
}

}  // namespace lekta
