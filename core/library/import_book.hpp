#pragma once

// Adding one book file to the library. A file whose content is not stored yet is copied into
// books/<first two digest digits>/<digest>.<extension> and becomes a new book, with metadata
// from the EPUB package (or a title from the file name) and the EPUB's cover in
// covers/<book uuid>.<extension>. A file whose content is already stored answers the book that
// owns it, after refreshing that book when the file is an unprotected EPUB.
//
// The caller holds the library lock for every call; nothing here locks. The calibre import
// calls the helpers one by one for a book's further files, so they are part of the interface.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/temporary_file.hpp"
#include "core/books/format.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"
#include "core/db/sqlite.hpp"

namespace lekta {

// What importing one file answers.
struct ImportOutcome {
    Book book;  // as loaded by id after the import, with all its files
    // In the order they arose; at most the one cover warning.
    std::vector<std::string> warnings;
    bool created = false;  // false when the content was already in the library
};

// Where the stored copy of a file is, and whether this call wrote it.
struct StoredCopy {
    std::filesystem::path path;
    bool written = false;
};

// A file taken in for import: what it is, and in a library with a folder the copy of exactly
// the bytes that were hashed, under a temporary name in books/ until it is stored.
struct ReceivedFile {
    InspectedFile file;
    std::optional<TemporaryFile> copy;

    // Where the hashed bytes can be read again: the copy, or in a library without a folder
    // the caller's path.
    const std::filesystem::path& content_path() const { return copy ? copy->path() : file.path; }
};

// Imports the file at this path. Before the copy is stored nothing is written, so a file that
// cannot be inspected, a failed lookup or an unreadable EPUB package leave the library as it
// was; a failure while adding the rows removes what this call wrote.
CoreResult<ImportOutcome> import_book_file(Library& library, const std::filesystem::path& path);

// Opens the file (refusing anything but a regular file), copies it into a temporary file in
// books/ while hashing it, with memory that does not grow with the file, and judges its format
// and protection from the copy. A library without a folder gets no copy. Io when the library's
// disk has no room for the file.
CoreResult<ReceivedFile> receive_book_file(Library& library, const std::filesystem::path& path);

// The book that owns the file row with this digest, or none. Db on failure.
CoreResult<std::optional<std::int64_t>> book_id_by_sha(Library& library, std::string_view sha256);

// For an unprotected EPUB already stored as book `id`: fills the authors from the package when
// the book has none, extracts the cover when the book's cover file is missing, and marks the
// file unprotected, in one transaction. Any other file changes nothing. The package is read
// from the received bytes.
CoreResult<void> refresh_imported_book(Library& library, std::int64_t id, const ReceivedFile& received,
                                       std::vector<std::string>& warnings);

// Metadata with only a title: the file name's stem, or "Untitled" when the path names no file
// or the stem is not UTF-8.
Metadata metadata_from_file_name(const std::filesystem::path& path);

// Gives the received copy its stored name, books/<two digits>/<digest>.<extension>, flushed to
// disk with its folder. A file already there is kept (and the copy dropped) only when it is a
// regular file of the content's size; anything else there is replaced. A library without a
// folder keeps the caller's path. Run it inside the write transaction that records the file,
// so that no other connection removes a copy it takes for unreferenced in between. Io on
// failure.
CoreResult<StoredCopy> book_file_destination(Library& library, ReceivedFile& received);

// After the rows of a stored copy failed to commit: removes the copy when this call wrote it
// and nothing in the library refers to its content (looked up again, under the write lock,
// since another connection may have recorded the same content meanwhile).
void remove_copy_after_failure(Library& library, const InspectedFile& file, const StoredCopy& copy);

// Writes the EPUB's declared cover as covers/<cover_name>.<extension> and gives its path; none
// when the library has no folder or the EPUB declares no cover. Any failure is appended to the
// warnings as "{path}: imported without a cover ({reason})" and gives none.
std::optional<std::filesystem::path> extract_epub_cover(Library& library, const std::filesystem::path& path,
                                                        std::string_view cover_name,
                                                        std::vector<std::string>& warnings);
// The same for a received file: the cover is read from the received bytes, and warnings name
// the file as the caller gave it.
std::optional<std::filesystem::path> extract_epub_cover(Library& library, const ReceivedFile& received,
                                                        std::string_view cover_name,
                                                        std::vector<std::string>& warnings);

// Inserts the row of a stored file for the book. Db on failure.
CoreResult<void> insert_file_row(Database& db, std::int64_t book_id, const InspectedFile& file,
                                 std::string_view stored_path);

}  // namespace lekta
