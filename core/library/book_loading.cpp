/*
 * Builds books from the rows of the library. load_book reads the book's row, then its file rows,
 * and book_from_row joins them with the parsed metadata; attach_account_files then adds, for a
 * book without files of its own, those that the account's sync fields describe. Texts of a row are
 * taken as views, so the statement must stay on its row until the book is built. A missing book is
 * an empty optional and no error, until load_existing_book turns it into NotFound.
 */
#include "core/library/book_loading.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/library/metadata_fast_read.hpp"
#include "core/base/unicode.hpp"

namespace lekta {

namespace {

// Hands the error of one result on as the error of a function with another result type. Call it
// only on a result that failed; the error is moved out.
template <typename T>
std::unexpected<CoreError> fail(CoreResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

bool is_lower_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The stem of the last component of a path ("." and ".." and the root give none): the name
// before its last ".", or the whole name when it has no "." or only a leading one.
std::optional<std::string_view> file_stem(std::string_view path) {
    const auto components = path_components(path);
    if (components.empty()) return std::nullopt;
    const std::string_view name = components.back();
    if (name == "/" || name == "." || name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    // Only the last dot counts: "a/b.tar.gz" gives "b.tar". A name such as ".cover" is given
    // whole.
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// Each field is tested on its own: one that is missing or of the wrong type keeps its default and
// does not spoil the others. A value that is no object gives a file with only its digest.
RemoteFile remote_file_from_value(std::string sha256, const nlohmann::json& value) {
    RemoteFile file;
    file.sha256 = std::move(sha256);
    if (!value.is_object()) return file;
    if (const auto ext = value.find("ext"); ext != value.end() && ext->is_string()) {
        const auto& text = ext->get_ref<const std::string&>();
        // At most eight ASCII letters and digits are taken: "epub" passes, while "tar.gz" is
        // dropped for its dot and "a/b" for its slash, so the text cannot add path parts to a
        // name. An empty text passes too.
        bool usable = text.size() <= 8;
        for (char c : text) usable = usable && is_ascii_alnum(c);
        if (usable) file.ext = text;
    }
    if (const auto format = value.find("format"); format != value.end() && format->is_string()) {
        file.format = format_from_text(format->get_ref<const std::string&>());
    }
    if (const auto protection = value.find("protection"); protection != value.end() && protection->is_string()) {
        file.protection = protection_from_text(protection->get_ref<const std::string&>());
    }
    if (const auto size = value.find("size"); size != value.end()) {
        // The JSON library keeps unsigned and signed integers apart, so both are asked for. A
        // negative number or a fraction leaves the size unset.
        if (size->is_number_unsigned()) file.size = size->get<std::uint64_t>();
        else if (size->is_number_integer() && size->get<std::int64_t>() >= 0) {
            file.size = static_cast<std::uint64_t>(size->get<std::int64_t>());
        }
    }
    return file;
}

}  // namespace

// A SHA-256 digest has 32 bytes of two hex digits each, hence 64 characters. Upper-case digits are
// refused, so a digest has only one accepted spelling.
bool is_lower_hex_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!is_lower_hex_digit(c)) return false;
    }
    return true;
}

// Columns are read by number, so the query must select them in exactly this order: id, uuid,
// metadata, added_at, starred, status, rating, cover path, position. The last three may be null.
// The texts are views that SQLite keeps valid only until the statement steps, is reset or is
// finalized.
CoreResult<BookRow> read_book_row(const Statement& s) {
    BookRow row;
    auto id = s.column_int64(0);
    if (!id) return fail(id);
    auto uuid = s.column_text_view(1);
    if (!uuid) return fail(uuid);
    auto metadata = s.column_text_view(2);
    if (!metadata) return fail(metadata);
    auto added_at = s.column_text_view(3);
    if (!added_at) return fail(added_at);
    auto starred = s.column_int64(4);
    if (!starred) return fail(starred);
    auto status = s.column_text_view(5);
    if (!status) return fail(status);
    auto rating = s.column_optional_int64(6);
    if (!rating) return fail(rating);
    auto cover_path = s.column_optional_text_view(7);
    if (!cover_path) return fail(cover_path);
    auto position = s.column_optional_text_view(8);
    if (!position) return fail(position);
    row.id = *id;
    row.uuid = *uuid;
    row.metadata = *metadata;
    row.added_at = *added_at;
    row.starred = *starred;
    row.status = *status;
    row.rating = *rating;
    row.cover_path = *cover_path;
    row.position = *position;
    return row;
}

// Expects the columns id, format, protection, path, size and sha256 in this order. The path is
// resolved here, so callers do not join it with the library's folder again.
CoreResult<BookFile> read_file_row(const Library& library, const Statement& s) {
    BookFile file;
    auto id = s.column_int64(0);
    if (!id) return fail(id);
    auto format = s.column_text_view(1);
    if (!format) return fail(format);
    auto protection = s.column_text_view(2);
    if (!protection) return fail(protection);
    auto path = s.column_text_view(3);
    if (!path) return fail(path);
    auto size = s.column_int64(4);
    if (!size) return fail(size);
    auto sha256 = s.column_text_view(5);
    if (!sha256) return fail(sha256);
    file.id = *id;
    file.format = format_from_text(*format);
    file.protection = protection_from_text(*protection);
    file.path = resolve_stored_path(library, *path);
    file.size = *size;
    file.sha256 = *sha256;
    return file;
}

std::string resolve_stored_path(const Library& library, std::string_view stored) {
    // An absolute path is given back as stored, without the UTF-8 repair that joined paths get
    // below.
    if (!stored.empty() && stored.front() == '/') return std::string(stored);
    const std::string_view folder = library.folder ? std::string_view(library.folder->native()) : std::string_view();
    // The folder "/data/lib" and the stored "files/a.epub" give "/data/lib/files/a.epub"; a folder
    // that already ends in "/" gets no second one. Without a folder the stored path stays
    // relative.
    const bool separate = library.folder && (folder.empty() || folder.back() != '/');
    // Made in one allocation: this runs for every file and cover of a listing.
    std::string joined;
    joined.reserve(folder.size() + (separate ? 1 : 0) + stored.size());
    joined += folder;
    if (separate) joined += '/';
    joined += stored;
    // Stored paths are nearly always ASCII, which needs no repair.
    const bool ascii = std::all_of(joined.begin(), joined.end(), [](char c) { return (c & 0x80) == 0; });
    return ascii ? joined : lossy_utf8(joined);
}

CoreResult<Metadata> read_stored_metadata(std::string_view text) {
    // The quick reader takes the usual texts; the strict one decides the rest and words the error.
    if (std::optional<Metadata> quick = read_metadata_fast(text)) return std::move(*quick);
    return parse_metadata_json(text);
}

// Takes metadata that is already parsed, so nothing here can fail with a CoreError. The cover path
// is resolved but not looked up on the disk; book_from_row does that.
Book book_from_parts(const Library& library, const BookRow& row, Metadata metadata, std::vector<BookFile> files) {
    Book book;
    book.id = row.id;
    book.uuid = row.uuid;
    book.metadata = std::move(metadata);
    book.added_at = row.added_at;
    book.starred = row.starred != 0;
    book.status = book_status_or_none(row.status);
    if (row.rating) book.rating = clamp_rating(*row.rating);
    if (row.cover_path) book.cover_path = resolve_stored_path(library, *row.cover_path);
    if (row.position) book.position = read_position_json(*row.position);
    book.files = std::move(files);
    return book;
}

CoreResult<Book> book_from_row(const Library& library, const BookRow& row, std::vector<BookFile> files) {
    auto metadata = read_stored_metadata(row.metadata);
    if (!metadata) return fail(metadata);
    Book book = book_from_parts(library, row, std::move(*metadata), std::move(files));
    // Only a cover named by a digest is looked up on the disk; one with any other name is kept
    // even when its file is missing. The path is dropped from this Book alone, and the row keeps
    // it, so the cover shows up in a later load once the file is there.
    if (book.cover_path && cover_waits_for_file(*book.cover_path) && !cover_file_present(*book.cover_path)) {
        book.cover_path.reset();
    }
    return book;
}

// True for a name of 64 lower-case hex digits with or without an extension, false for one such as
// "cover.jpg".
bool cover_waits_for_file(std::string_view cover_path) {
    const auto stem = file_stem(cover_path);
    return stem && is_lower_hex_digest(*stem);
}

bool cover_file_present(const std::string& cover_path) {
    std::error_code ec;
    // With the error_code a failed lookup gives false instead of throwing, so an unreachable file
    // counts as missing.
    return std::filesystem::is_regular_file(std::filesystem::path(cover_path), ec);
}

std::vector<RemoteFile> remote_files_from_fields(const SyncFields& fields) {
    std::vector<RemoteFile> files;
    // "f:" sorts before "g", so the file fields form one run of the ordered map.
    for (auto it = fields.lower_bound("f:"); it != fields.end() && it->first.starts_with("f:"); ++it) {
        const std::string_view name = it->first;
        const std::string_view digest = name.substr(2);
        // A field whose name does not end in a proper digest is skipped without an error, so one
        // odd field does not hide the other files.
        if (!is_lower_hex_digest(digest)) continue;
        RemoteFile file = remote_file_from_value(std::string(digest), it->second.value);
        // The field "u:" with the same digest tells whether the file is ready. Only a JSON true
        // counts; a missing field, a number or the text "true" leaves it false.
        const auto uploaded = fields.find("u:" + std::string(digest));
        file.ready = uploaded != fields.end() && uploaded->second.value.is_boolean() &&
                     uploaded->second.value.get<bool>();
        files.push_back(std::move(file));
    }
    return files;
}

// Kept apart from the reading so that one prepared statement can serve a whole list of books.
CoreResult<Statement> prepare_account_lookup(Library& library) {
    return library.connection.prepare("SELECT fields FROM sync_items WHERE kind = 'book' AND key = ?1");
}

CoreResult<std::vector<RemoteFile>> read_account_files(Statement& lookup, const std::string& uuid) {
    // The last call left the statement on its row, and SQLite refuses to bind a value to a
    // statement that was stepped and not reset.
    lookup.reset();
    if (auto bound = lookup.bind(1, uuid); !bound) return fail(bound);
    auto row = lookup.step();
    if (!row) return fail(row);
    // A book that the account does not know has no files there, which is an ordinary answer and
    // not a failure.
    if (!*row) return std::vector<RemoteFile>{};
    auto text = lookup.column_text(0);
    if (!text) return fail(text);
    auto fields = parse_sync_fields(*text);
    if (!fields) return fail(fields);
    return remote_files_from_fields(*fields);
}

CoreResult<void> attach_account_files(Library& library, std::vector<Book>& books) {
    bool any_without_files = false;
    for (const Book& book : books) any_without_files = any_without_files || book.files.empty();
    // When every book has a file of its own, or the list is empty, the lookup is not even
    // prepared.
    if (!any_without_files) return {};

    auto statement = prepare_account_lookup(library);
    if (!statement) return fail(statement);
    for (Book& book : books) {
        // Books with files of their own are passed over, so their elsewhere list stays as it was.
        if (!book.files.empty()) continue;
        auto files = read_account_files(*statement, book.uuid);
        if (!files) return fail(files);
        book.elsewhere = std::move(*files);
    }
    return {};
}

CoreResult<std::optional<Book>> load_book(Library& library, std::int64_t id) {
    // The row's texts are read while its statement stays on the row.
    auto statement = library.connection.prepare(std::string(kBookQuery) + " WHERE id = ?1");
    if (!statement) return fail(statement);
    if (auto bound = statement->bind(1, id); !bound) return fail(bound);
    auto stepped = statement->step();
    if (!stepped) return fail(stepped);
    if (!*stepped) return std::optional<Book>{};
    auto row = read_book_row(*statement);
    if (!row) return fail(row);

    std::vector<BookFile> files;
    {
        // A second statement is needed, because stepping the first would leave the row whose texts
        // are still in use. The order by id gives the files the same order on each load.
        auto file_statement = library.connection.prepare(std::string(kFileQuery) + " WHERE book_id = ?1 ORDER BY id");
        if (!file_statement) return fail(file_statement);
        if (auto bound = file_statement->bind(1, id); !bound) return fail(bound);
        while (true) {
            auto file_stepped = file_statement->step();
            if (!file_stepped) return fail(file_stepped);
            if (!*file_stepped) break;
            auto file = read_file_row(library, *file_statement);
            if (!file) return fail(file);
            files.push_back(std::move(*file));
        }
    }

    // The first statement must still be alive here, as the row's texts are parsed and copied into
    // the book only now.
    auto book = book_from_row(library, *row, std::move(files));
    if (!book) return fail(book);
    // attach_account_files works on a list, so the book goes into a list of one and is moved out
    // again afterwards.
    std::vector<Book> one;
    one.push_back(std::move(*book));
    if (auto attached = attach_account_files(library, one); !attached) return fail(attached);
    return std::optional<Book>(std::move(one.front()));
}

CoreResult<Book> load_existing_book(Library& library, std::int64_t id) {
    auto loaded = load_book(library, id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (!*loaded) return std::unexpected(CoreError::not_found("book " + std::to_string(id)));
    return std::move(**loaded);
}

// Gives the stored JSON text without parsing it, so a text that load_book would reject can still
// be read.
CoreResult<std::string> read_book_metadata(Library& library, std::int64_t id) {
    auto statement = library.connection.prepare("SELECT metadata FROM books WHERE id = ?1");
    if (!statement) return fail(statement);
    if (auto bound = statement->bind(1, id); !bound) return fail(bound);
    if (auto row = statement->step_row(); !row) return fail(row);
    return statement->column_text(0);
}

}  // namespace lekta
