/*
 * Writes book records as JSON for the page and reads a reading status back from it. The list and
 * single-book functions all go through serialize_book_record, so a book looks the same in each of
 * these answers. The writers append to a JsonWriter that the caller passes in, which lets records
 * nest without intermediate strings. Reading is the stricter side: a status that does not match
 * exactly is refused with a reason, never replaced by a default.
 */
#include "app/commands/book_record_json.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/dispatch/command_args.hpp"
#include "core/base/answer_numbers.hpp"

namespace lekta::app {

namespace {

// The statuses that can be read back. A new one must be added here and to the list in the text of
// unknown_variant, which is written by hand.
constexpr std::array<BookStatus, 4> kStatuses = {BookStatus::none, BookStatus::want_to_read, BookStatus::reading,
                                                 BookStatus::finished};

// Compares with the same names that serialize_book_status writes, so what is written can be read
// back. Case and spaces count: "Reading" does not match.
std::optional<BookStatus> exact_status(std::string_view text) {
    for (BookStatus status : kStatuses)
        if (book_status_name(status) == text) return status;
    return std::nullopt;
}

std::string unknown_variant(std::string_view text) {
    std::string out = "unknown variant ";
    out += '`';
    out += text;
    out += "`, expected one of `none`, `want_to_read`, `reading`, `finished`";
    return out;
}

// Writes only the value; the caller has already written the key. A book without a position still
// gets its member, as null.
void write_position(JsonWriter& out, const std::optional<ReadingPosition>& position) {
    if (!position) {
        out.null();
        return;
    }
    out.begin_object();
    out.key("chapter").string(position->chapter);
    out.key("offset").unsigned_integer(position->offset);
    out.key("progress");
    write_answer_number(out, position->progress);
    out.end_object();
}

void write_file(JsonWriter& out, const BookFile& file) {
    out.begin_object();
    out.key("id").integer(file.id);
    out.key("format").string(format_name(file.format));
    out.key("protection").string(protection_name(file.protection));
    out.key("path").string(file.path);
    // The stored size is signed. Without the clamp, -1 would turn into 18446744073709551615 in the
    // cast; with it, the page sees 0.
    out.key("size").unsigned_integer(static_cast<std::uint64_t>(std::max<std::int64_t>(file.size, 0)));
    out.key("sha256").string(file.sha256);
    out.end_object();
}

void write_remote_file(JsonWriter& out, const RemoteFile& file) {
    out.begin_object();
    out.key("sha256").string(file.sha256);
    out.key("format").string(format_name(file.format));
    out.key("protection").string(protection_name(file.protection));
    out.key("size").unsigned_integer(file.size);
    out.key("ready").boolean(file.ready);
    out.end_object();
}

}  // namespace

void write_answer_number(JsonWriter& out, std::optional<double> value) {
    // The number is already formatted by answer_float_text, so it goes in raw; written as a string
    // it would get quotes.
    if (!value) out.null();
    else out.raw(answer_float_text(*value));
}

void serialize_metadata(JsonWriter& out, const Metadata& m) {
    out.begin_object();
    out.key("title").string(m.title);
    out.key("authors").string_array(m.authors);
    out.key("language").optional_string(m.language);
    out.key("publisher").optional_string(m.publisher);
    out.key("description").optional_string(m.description);
    out.key("identifiers").string_array(m.identifiers);
    out.key("series").optional_string(m.series);
    out.key("series_index");
    write_answer_number(out, m.series_index);
    out.key("tags").string_array(m.tags);
    out.key("published").optional_string(m.published);
    out.end_object();
}

// Writes the key as well as the value, unlike write_answer_number and serialize_metadata, so it
// must be called inside an open object with no key pending.
void serialize_book_status(JsonWriter& out, BookStatus status) { out.key("status").string(book_status_name(status)); }

void serialize_book_record(JsonWriter& out, const Book& book) {
    out.begin_object();
    out.key("id").integer(book.id);
    out.key("uuid").string(book.uuid);
    out.key("metadata");
    serialize_metadata(out, book.metadata);
    out.key("added_at").string(book.added_at);
    out.key("starred").boolean(book.starred);
    serialize_book_status(out, book.status);
    out.key("rating");
    // A rating above 5 is written as 5, so a stored 7 does not reach the page. No rating is null,
    // which stays distinct from 0.
    if (book.rating) out.unsigned_integer(std::min<std::uint8_t>(*book.rating, 5));
    else out.null();
    out.key("cover_path").optional_string(book.cover_path);
    out.key("position");
    write_position(out, book.position);
    out.key("files").begin_array();
    for (const BookFile& file : book.files) write_file(out, file);
    out.end_array();
    out.key("elsewhere").begin_array();
    for (const RemoteFile& file : book.elsewhere) write_remote_file(out, file);
    out.end_array();
    out.end_object();
}

std::string book_to_json(const Book& book) {
    JsonWriter out;
    serialize_book_record(out, book);
    return out.take();
}

// The pointers must not be null, as each one is dereferenced. An empty span gives [].
std::string book_list_json(std::span<const Book* const> books) {
    // A record takes about 1 KB; room made at once saves the buffer's regrowth and copies.
    JsonWriter out(books.size() * 1024);
    out.begin_array();
    for (const Book* book : books) serialize_book_record(out, *book);
    out.end_array();
    return out.take();
}

// Collects addresses instead of copying the books. They point into the caller's span and are used
// only during this call.
std::string book_list_json(std::span<const Book> books) {
    std::vector<const Book*> pointers;
    pointers.reserve(books.size());
    for (const Book& book : books) pointers.push_back(&book);
    return book_list_json(pointers);
}

std::expected<BookStatus, std::string> deserialize_book_status(const JsonValue& value) {
    if (value.is_string()) {
        if (auto status = exact_status(value.string)) return *status;
        return std::unexpected(unknown_variant(value.string));
    }
    if (value.is_object()) {
        // Both {} and an object with two members are refused here, which also makes front() below
        // valid.
        if (value.members.size() != 1)
            return std::unexpected("invalid value: map, expected map with a single key");
        const JsonMember& only = value.members.front();
        // The name is checked before the value, so {"x":1} is reported as an unknown variant and
        // {"reading":1} as a wrong type; {"reading":null} reads as reading.
        auto status = exact_status(only.name);
        if (!status) return std::unexpected(unknown_variant(only.name));
        if (!only.value.is_null())
            return std::unexpected("invalid type: " + unexpected_value_text(only.value) + ", expected unit variant");
        return *status;
    }
    // null ends up here as well, so a caller for whom the status is optional must handle null
    // before calling.
    return std::unexpected("invalid type: " + unexpected_value_text(value) + ", expected enum BookStatus");
}

}  // namespace lekta::app
