/*
 * Converts the library's records to and from text: enumerations by way of name tables, metadata
 * and reading positions by way of JSON. The enumerators serve as indexes into the tables, so each
 * table must keep the order of its enum. Both JSON readers take an object with named members or an
 * array with the fields in fixed order, while the writers produce the object. Faulty metadata is
 * answered with an error that gives the reason, a faulty position just with none.
 */
#include "core/db/records.hpp"

#include <array>
#include <limits>

#include "core/base/json_reader.hpp"
#include "core/base/json_writer.hpp"

namespace lekta {

// --- Enumerations ----------------------------------------------------------------------------

namespace {

// An entry's index is the enumerator's number in both directions: "pdf" at index 1 is read as
// Format number 1 and written from it. A new value must therefore take the same place in the enum
// and in the table; the tables below follow the same rule.
constexpr std::array<std::string_view, 8> kFormatNames = {"epub", "pdf", "mobi", "azw3", "cbz", "cbr", "txt", "unknown"};
constexpr std::array<std::string_view, 3> kProtectionNames = {"none", "drm", "unknown"};
constexpr std::array<std::string_view, 4> kStatusNames = {"none", "want_to_read", "reading", "finished"};
// This order is also the field order of the array form in read_metadata, so moving a name would
// change the meaning of arrays already stored.
constexpr std::array<std::string_view, 10> kMetadataFieldNames = {
    "title", "authors", "language", "publisher", "description",
    "identifiers", "series", "series_index", "tags", "published"};

}  // namespace

// The index is not checked, so the argument must be a declared enumerator; a number of 8 or more
// would read past the table.
std::string_view format_name(Format format) { return kFormatNames[static_cast<std::size_t>(format)]; }
std::string_view protection_name(Protection protection) {
    return kProtectionNames[static_cast<std::size_t>(protection)];
}
std::string_view book_status_name(BookStatus status) { return kStatusNames[static_cast<std::size_t>(status)]; }

nlohmann::json format_to_text(Format format) { return std::string(format_name(format)); }
nlohmann::json protection_to_text(Protection protection) { return std::string(protection_name(protection)); }

// A value that is not a string gives the same word that format_from_text and protection_from_text
// map to their unknown enumerator.
std::string json_text_or_unknown(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    return "unknown";
}

// The comparison is exact, so "EPUB" ends as unknown, like a name that is not in the table.
Format format_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kFormatNames.size(); ++i) {
        if (kFormatNames[i] == text) return static_cast<Format>(i);
    }
    return Format::unknown;
}

Protection protection_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kProtectionNames.size(); ++i) {
        if (kProtectionNames[i] == text) return static_cast<Protection>(i);
    }
    return Protection::unknown;
}

// Accepts more spellings than book_status_name writes, such as "wtr" or "read". The text "none" is
// a valid status and gives a value, while an unrecognised text gives no value, so callers can tell
// the two apart.
std::optional<BookStatus> parse_book_status(std::string_view text) {
    if (text == "none") return BookStatus::none;
    if (text == "want_to_read" || text == "want-to-read" || text == "wtr") return BookStatus::want_to_read;
    if (text == "reading") return BookStatus::reading;
    if (text == "finished" || text == "read") return BookStatus::finished;
    return std::nullopt;
}

// Merges the two cases that parse_book_status keeps apart: an unrecognised text counts as no
// status.
BookStatus book_status_or_none(std::string_view text) { return parse_book_status(text).value_or(BookStatus::none); }

// The limits are applied to the 64-bit value before the cast, which would otherwise wrap: 256
// would become 0 and -1 would become 255. Here they give 5 and 0.
std::uint8_t clamp_rating(std::int64_t stored) {
    if (stored < 0) return 0;
    if (stored > 5) return 5;
    return static_cast<std::uint8_t>(stored);
}

std::optional<MetadataField> match_metadata_field(std::string_view key) {
    for (std::size_t i = 0; i < kMetadataFieldNames.size(); ++i) {
        if (kMetadataFieldNames[i] == key) return static_cast<MetadataField>(i);
    }
    return std::nullopt;
}

std::string_view metadata_field_name(MetadataField field) {
    return kMetadataFieldNames[static_cast<std::size_t>(field)];
}

// --- Writing ---------------------------------------------------------------------------------

void write_metadata_json(JsonWriter& w, const Metadata& m) {
    // The keys are written whatever their values, because read_metadata insists on title, authors,
    // identifiers and tags even when these are empty.
    w.begin_object();
    w.key("title").string(m.title);
    w.key("authors").string_array(m.authors);
    w.key("language").optional_string(m.language);
    w.key("publisher").optional_string(m.publisher);
    w.key("description").optional_string(m.description);
    w.key("identifiers").string_array(m.identifiers);
    w.key("series").optional_string(m.series);
    w.key("series_index").optional_number(m.series_index);
    w.key("tags").string_array(m.tags);
    w.key("published").optional_string(m.published);
    w.end_object();
}

std::string metadata_to_json(const Metadata& m) {
    JsonWriter w;
    write_metadata_json(w, m);
    return w.take();
}

// The three member names must match the list in read_position_json, which refuses an object that
// lacks one of them.
std::string position_to_json(const ReadingPosition& p) {
    JsonWriter w;
    w.begin_object();
    w.key("chapter").string(p.chapter);
    w.key("offset").unsigned_integer(p.offset);
    w.key("progress").number(p.progress);
    w.end_object();
    return w.take();
}

// --- Reading ---------------------------------------------------------------------------------

namespace {

using Read = std::expected<void, JsonReadError>;

// Stores a typed read into a field, or passes its error on.
template <typename T, typename Field>
Read assign(std::expected<T, JsonReadError> read, Field& field) {
    if (!read) return std::unexpected(std::move(read.error()));
    field = std::move(*read);
    return {};
}

// The single place that fixes which JSON type a field takes; the array form and the object form
// both pass through it, so they accept the same values.
Read read_metadata_field(const JsonTypedReader& r, MetadataField field, const JsonValue& v, Metadata& m) {
    switch (field) {
        case MetadataField::title: return assign(r.text(v), m.title);
        case MetadataField::authors: return assign(r.texts(v), m.authors);
        case MetadataField::language: return assign(r.optional_text(v), m.language);
        case MetadataField::publisher: return assign(r.optional_text(v), m.publisher);
        case MetadataField::description: return assign(r.optional_text(v), m.description);
        case MetadataField::identifiers: return assign(r.texts(v), m.identifiers);
        case MetadataField::series: return assign(r.optional_text(v), m.series);
        case MetadataField::series_index: return assign(r.optional_number(v), m.series_index);
        case MetadataField::tags: return assign(r.texts(v), m.tags);
        case MetadataField::published: return assign(r.optional_text(v), m.published);
    }
    // Reached only with a number outside the enumeration. As the switch has no default, a compiler
    // can warn when a new field lacks its case.
    return {};
}

std::expected<Metadata, JsonReadError> read_metadata(std::string_view text) {
    // The parser lets repeated keys pass, because the loop over the members judges them itself: a
    // repeated known field is an error, a repeated unknown one is ignored.
    auto value = read_json(text, {.refuse_duplicate_keys = false});
    if (!value) return std::unexpected(std::move(value.error()));
    const JsonTypedReader r(text);
    Metadata m;
    if (value->is_array()) {
        const auto& elements = value->elements;
        // An array has no names to tell which field is absent, so its length must match exactly;
        // even optional fields need their element.
        if (elements.size() != kMetadataFieldNames.size()) {
            return std::unexpected(r.error(*value, "invalid length " + std::to_string(elements.size()) +
                                                       ", expected an array of 10 fields"));
        }
        for (std::size_t i = 0; i < elements.size(); ++i) {
            // The element's place is the field's number: element 0 is the title, element 9 the
            // publication date.
            if (auto read = read_metadata_field(r, static_cast<MetadataField>(i), elements[i], m); !read) {
                return std::unexpected(std::move(read.error()));
            }
        }
        return m;
    }
    if (!value->is_object()) return std::unexpected(r.wrong_type(*value, "a metadata object"));

    std::array<bool, kMetadataFieldNames.size()> seen{};
    for (const auto& member : value->members) {
        const auto field = match_metadata_field(member.name);
        // Unknown members are skipped, so metadata with additional fields can still be read.
        if (!field) continue;
        auto& was_seen = seen[static_cast<std::size_t>(*field)];
        if (was_seen) return std::unexpected(r.duplicate_field(member.value, member.name));
        was_seen = true;
        if (auto read = read_metadata_field(r, *field, member.value, m); !read) {
            return std::unexpected(std::move(read.error()));
        }
    }
    // These four have no "none" state in the record, so their absence is an error. The other six
    // are optional and simply stay none.
    for (MetadataField required : {MetadataField::title, MetadataField::authors, MetadataField::identifiers,
                                   MetadataField::tags}) {
        if (!seen[static_cast<std::size_t>(required)]) {
            return std::unexpected(r.missing_field(*value, metadata_field_name(required)));
        }
    }
    return m;
}

// The index follows the order chapter, offset, progress, and callers pass 0 to 2. On false, the
// position may already hold earlier fields, so callers discard it.
bool read_position_field(std::size_t index, const JsonValue& v, ReadingPosition& p) {
    switch (index) {
        case 0:
            if (!v.is_string()) return false;
            p.chapter = v.string;
            return true;
        case 1: {
            const auto offset = v.as_uint64();
            // The limit is tested before the value is narrowed: 4294967295 is accepted, while
            // 4294967296 is refused instead of wrapping to 0.
            if (!offset || *offset > std::numeric_limits<std::uint32_t>::max()) return false;
            p.offset = static_cast<std::uint32_t>(*offset);
            return true;
        }
        default: {
            const auto progress = v.as_double();
            if (!progress) return false;
            p.progress = *progress;
            return true;
        }
    }
}

}  // namespace

// Turns the JSON reader's error into a CoreError, so callers outside deal with one error type.
CoreResult<Metadata> parse_metadata_json(std::string_view text) {
    auto metadata = read_metadata(text);
    if (!metadata) return std::unexpected(to_core_error(metadata.error()));
    return std::move(*metadata);
}

// Unreadable text, a wrong type, a missing field and a repeated one all lead to none, so a caller
// cannot tell them apart.
std::optional<ReadingPosition> read_position_json(std::string_view text) {
    auto value = read_json(text, {.refuse_duplicate_keys = false});
    if (!value) return std::nullopt;
    ReadingPosition p;
    if (value->is_array()) {
        if (value->elements.size() != 3) return std::nullopt;
        for (std::size_t i = 0; i < 3; ++i) {
            if (!read_position_field(i, value->elements[i], p)) return std::nullopt;
        }
        return p;
    }
    if (!value->is_object()) return std::nullopt;
    static constexpr std::array<std::string_view, 3> names = {"chapter", "offset", "progress"};
    std::array<bool, 3> seen{};
    for (const auto& member : value->members) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (member.name != names[i]) continue;
            // A name seen before is refused before its value is read, so a repeat cannot overwrite
            // the first value. A member matching none of the names falls through the loop and is
            // ignored.
            if (seen[i] || !read_position_field(i, member.value, p)) return std::nullopt;
            seen[i] = true;
        }
    }
    // Unlike metadata, a position has no optional part: with only chapter and offset given, the
    // answer is none and not a position with a default progress.
    if (!seen[0] || !seen[1] || !seen[2]) return std::nullopt;
    return p;
}

}  // namespace lekta
