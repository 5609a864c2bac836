#pragma once

// The records in which the library hands out books, and the stored forms of their fields:
// the enumerations as the exact texts of their columns, and the JSON texts of the columns
// `metadata` and `position` of `books`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace lekta {

class JsonWriter;

// --- Enumerations ----------------------------------------------------------------------------

enum class Format { epub, pdf, mobi, azw3, cbz, cbr, txt, unknown };
enum class Protection { none, drm, unknown };
enum class BookStatus { none, want_to_read, reading, finished };

// The stored texts: "epub", ..., "unknown"; "none", "drm", "unknown";
// "none", "want_to_read", "reading", "finished".
std::string_view format_name(Format format);
std::string_view protection_name(Protection protection);
std::string_view book_status_name(BookStatus status);

// The stored text as a JSON string value; json_text_or_unknown then gives the text of a JSON
// string and "unknown" for any other JSON value.
nlohmann::json format_to_text(Format format);
nlohmann::json protection_to_text(Protection protection);
std::string json_text_or_unknown(const nlohmann::json& value);

// The variant whose text equals the stored text exactly (case matters); unknown otherwise.
Format format_from_text(std::string_view text);
Protection protection_from_text(std::string_view text);

// Lenient status reading, exact and case-sensitive: "none"; "want_to_read", "want-to-read",
// "wtr"; "reading"; "finished", "read". Any other text gives no status.
std::optional<BookStatus> parse_book_status(std::string_view text);
// The status of a stored text: an unrecognised text reads as none.
BookStatus book_status_or_none(std::string_view text);

// --- Records ---------------------------------------------------------------------------------

struct Metadata {
    std::string title;
    std::vector<std::string> authors;
    std::optional<std::string> language;
    std::optional<std::string> publisher;
    std::optional<std::string> description;
    std::vector<std::string> identifiers;
    std::optional<std::string> series;
    std::optional<double> series_index;
    std::vector<std::string> tags;
    std::optional<std::string> published;

    bool operator==(const Metadata&) const = default;
};

struct BookFile {
    std::int64_t id = 0;
    std::string path;  // a full path once loaded; the stored text while a row is being read
    std::int64_t size = 0;
    std::string sha256;
    Format format = Format::unknown;
    Protection protection = Protection::unknown;

    bool operator==(const BookFile&) const = default;
};

// A file that the book's account record lists while this computer has no file of the book.
struct RemoteFile {
    std::string sha256;
    std::string ext = "bin";
    Format format = Format::unknown;
    Protection protection = Protection::unknown;
    std::uint64_t size = 0;
    bool ready = false;

    bool operator==(const RemoteFile&) const = default;
};

struct ReadingPosition {
    std::string chapter;
    std::uint32_t offset = 0;
    double progress = 0;

    bool operator==(const ReadingPosition&) const = default;
};

struct Book {
    std::int64_t id = 0;
    std::string uuid;
    Metadata metadata;
    std::string added_at;
    bool starred = false;
    BookStatus status = BookStatus::none;
    std::optional<std::uint8_t> rating;
    std::optional<std::string> cover_path;
    std::optional<ReadingPosition> position;
    std::vector<BookFile> files;
    std::vector<RemoteFile> elsewhere;

    bool operator==(const Book&) const = default;
};

struct SeriesMark {
    std::string name;
    bool starred = false;
    BookStatus status = BookStatus::none;

    bool operator==(const SeriesMark&) const = default;
};

struct Collection {
    std::int64_t id = 0;
    std::string name;
    std::vector<std::int64_t> book_ids;

    bool operator==(const Collection&) const = default;
};

// The argument of list_books. Texts are kept as the page sent them (not trimmed); an absent
// field does not restrict.
struct Filter {
    bool starred_only = false;
    std::optional<BookStatus> status;
    std::optional<std::string> author;
    std::optional<std::string> series;
    std::optional<std::string> tag;
    std::optional<std::string> query;

    bool operator==(const Filter&) const = default;
};

// The argument of update_metadata: an absent field keeps the stored value.
struct MetadataPatch {
    std::optional<std::string> title;
    std::optional<std::string> language;
    std::optional<std::string> publisher;
    std::optional<std::string> description;
    std::optional<std::string> series;
    std::optional<std::string> published;
    std::optional<std::vector<std::string>> authors;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::vector<std::string>> identifiers;
    std::optional<double> series_index;
    std::vector<std::string> add_tags;

    bool operator==(const MetadataPatch&) const = default;
};

// The rating of a stored integer: clamped into 0..5.
std::uint8_t clamp_rating(std::int64_t stored);

// --- Stored JSON forms -----------------------------------------------------------------------

enum class MetadataField {
    title, authors, language, publisher, description, identifiers, series, series_index, tags, published
};

// The field a JSON key names (exact, case-sensitive); none means the entry is skipped.
std::optional<MetadataField> match_metadata_field(std::string_view key);
std::string_view metadata_field_name(MetadataField field);

// The text of the column `metadata`: all ten keys in field order, compact.
std::string metadata_to_json(const Metadata& metadata);
// The same object written into a writer (null for absent values, [] for empty lists).
void write_metadata_json(JsonWriter& out, const Metadata& metadata);
// Reads a stored metadata text (an object, or an array of the ten fields in order). A failure
// is a Json error whose message names the problem and its line and column.
CoreResult<Metadata> parse_metadata_json(std::string_view text);

// The text of the column `position`: {"chapter":..,"offset":..,"progress":..}.
std::string position_to_json(const ReadingPosition& position);
// Reads a stored position (an object, or an array of the three fields); any failure gives none.
std::optional<ReadingPosition> read_position_json(std::string_view text);

}  // namespace lekta
