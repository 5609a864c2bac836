#pragma once

// Rows of the library database turned into Book records: one book by id, and the steps that
// the whole-library listing shares with it (row reading, stored-path resolution, the Book
// built from a row, the files known only from the account).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"
#include "core/db/sqlite.hpp"
#include "core/sync/sync_store.hpp"

namespace lekta {

// The column lists shared with the listing, which appends " ORDER BY id".
inline constexpr std::string_view kBookQuery =
    "SELECT id, uuid, metadata, added_at, starred, status, rating, cover_path, position FROM books";
inline constexpr std::string_view kFileQuery = "SELECT id, format, protection, path, size, sha256, book_id FROM files";

// One row of kBookQuery, in column order. The texts are views into the statement's current
// row: valid until it steps again, is reset or goes.
struct BookRow {
    std::int64_t id = 0;
    std::string_view uuid;
    std::string_view metadata;
    std::string_view added_at;
    std::int64_t starred = 0;
    std::string_view status;
    std::optional<std::int64_t> rating;
    std::optional<std::string_view> cover_path;
    std::optional<std::string_view> position;
};

// The book with that id, none when no row has it. Db for database failures, Json for an
// unreadable metadata text or account record.
CoreResult<std::optional<Book>> load_book(Library& library, std::int64_t id);
// load_book for a book that must be there: NotFound "book {id}" when it is not.
CoreResult<Book> load_existing_book(Library& library, std::int64_t id);

// The stored metadata text of a book, unparsed; Db ("query returned no rows") for a missing id.
CoreResult<std::string> read_book_metadata(Library& library, std::int64_t id);

// The current row of a statement of kBookQuery.
CoreResult<BookRow> read_book_row(const Statement& statement);
// Columns 0 to 5 of the current row of kFileQuery, the stored path resolved.
CoreResult<BookFile> read_file_row(const Library& library, const Statement& statement);

// The full path that records carry for a stored path: an absolute stored path unchanged, any
// other joined to the library folder (invalid UTF-8 becomes U+FFFD).
std::string resolve_stored_path(const Library& library, std::string_view stored);

// The Book of a row and its files (elsewhere left empty). Only an unreadable metadata text
// fails (Json); odd status, rating and position texts are absorbed. A cover named by a 64-digit
// digest stays only when its file exists.
CoreResult<Book> book_from_row(const Library& library, const BookRow& row, std::vector<BookFile> files);
// The metadata of a stored text, as book_from_row reads it.
CoreResult<Metadata> read_stored_metadata(std::string_view text);
// The Book of a row whose metadata text has been read already and its files, without looking
// for the file of a cover named by a digest.
Book book_from_parts(const Library& library, const BookRow& row, Metadata metadata, std::vector<BookFile> files);

// Covers that come from the account are named by their 64-digit digest and may be recorded
// before their file arrives; such a cover counts only while its file is here.
bool cover_waits_for_file(std::string_view cover_path);
bool cover_file_present(const std::string& cover_path);

// Fills `elsewhere` of every book without local files from the book's account record.
CoreResult<void> attach_account_files(Library& library, std::vector<Book>& books);

// The statement that finds a book's account record, bound by read_account_files.
CoreResult<Statement> prepare_account_lookup(Library& library);
// The account-only files of the book with that uuid: none without an account record.
CoreResult<std::vector<RemoteFile>> read_account_files(Statement& lookup, const std::string& uuid);

// The account-only files that an account record lists, in ascending digest order.
std::vector<RemoteFile> remote_files_from_fields(const SyncFields& fields);

// True for exactly 64 characters, each 0-9 or a-f.
bool is_lower_hex_digest(std::string_view text);

}  // namespace lekta
