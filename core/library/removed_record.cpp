/*
 * Converts the three parts of a removed-book record to JSON texts and back, and loads a whole
 * record from its table row. Both object readers go through read_record, which turns a key or an
 * array position into a field index and hands the value to a callback that fills that field. The
 * name tables, the callbacks' switches and the writers all follow one field order, so a change to
 * a field has to be made in each of them. Reading stops at the first error and returns no partial
 * result.
 */
#include "core/library/removed_record.hpp"

#include <array>
#include <functional>

#include "core/base/json_reader.hpp"
#include "core/base/json_writer.hpp"

namespace lekta {

namespace {

using Read = std::expected<void, JsonReadError>;

// Stores a typed reading into its field, or passes its error on.
template <typename T, typename Out>
Read store(std::expected<T, JsonReadError> read, Out& out) {
    // The target is assigned only on success, so after an error it keeps its earlier value. Out
    // may differ from T as long as T can be assigned to it.
    if (!read) return std::unexpected(std::move(read.error()));
    out = std::move(*read);
    return {};
}

// A record of N named fields, read from an object (any key order, unknown keys skipped, a
// known key twice refused, required keys checked) or from an array of exactly N values.
template <std::size_t N>
Read read_record(const JsonTypedReader& r, const JsonValue& value, const std::array<std::string_view, N>& names,
                 const std::array<bool, N>& required, std::string_view what,
                 const std::function<Read(std::size_t, const JsonValue&)>& read_field) {
    if (value.is_array()) {
        // The array form has no names to tell which value is absent, so optional fields must be
        // present too. Six values for a book row give "invalid length 6, expected a removed book
        // row of 7 fields".
        if (value.elements.size() != N) {
            return std::unexpected(r.error(value, "invalid length " + std::to_string(value.elements.size()) +
                                                      ", expected " + std::string(what) + " of " +
                                                      std::to_string(N) + " fields"));
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (auto read = read_field(i, value.elements[i]); !read) return read;
        }
        return {};
    }
    if (!value.is_object()) return std::unexpected(r.wrong_type(value, what));
    // Marks the names already met, which serves both the duplicate check and the search for
    // missing keys afterwards.
    std::array<bool, N> seen{};
    for (const auto& member : value.members) {
        for (std::size_t i = 0; i < N; ++i) {
            // A member that matches no name runs through this loop without effect, which is how
            // unknown keys are skipped.
            if (member.name != names[i]) continue;
            if (seen[i]) return std::unexpected(r.duplicate_field(member.value, member.name));
            seen[i] = true;
            if (auto read = read_field(i, member.value); !read) return read;
        }
    }
    // This runs after all members are read, since keys may come in any order. With several keys
    // missing, the first in table order is reported.
    for (std::size_t i = 0; i < N; ++i) {
        if (required[i] && !seen[i]) {
            return std::unexpected(r.missing_field(value, names[i]));
        }
    }
    return {};
}

// The index in this table is the field number used by kRowRequired, by the switch in read_row and
// by the array form. Reordering the names alone would put values into the wrong fields.
constexpr std::array<std::string_view, 7> kRowNames = {"metadata", "added_at", "starred", "status",
                                                       "rating", "cover_path", "position"};
// The last three may be left out of an object; they then stay nullopt, as a fresh Row has them.
constexpr std::array<bool, 7> kRowRequired = {true, true, true, true, false, false, false};
constexpr std::array<std::string_view, 5> kFileNames = {"format", "protection", "path", "size", "sha256"};
constexpr std::array<bool, 5> kFileRequired = {true, true, true, true, true};

Read read_row(const JsonTypedReader& r, const JsonValue& value, RemovedRecord::Row& row) {
    return read_record<7>(r, value, kRowNames, kRowRequired, "a removed book row",
                          [&](std::size_t i, const JsonValue& v) -> Read {
                              // Indexes run from 0 to 6, so the default case is position alone.
                              switch (i) {
                                  case 0: return store(r.text(v), row.metadata);
                                  case 1: return store(r.text(v), row.added_at);
                                  case 2: return store(r.int64(v), row.starred);
                                  case 3: return store(r.text(v), row.status);
                                  case 4: return store(r.optional_int64(v), row.rating);
                                  case 5: return store(r.optional_text(v), row.cover_path);
                                  default: return store(r.optional_text(v), row.position);
                              }
                          });
}

Read read_file(const JsonTypedReader& r, const JsonValue& value, RemovedRecord::File& file) {
    return read_record<5>(r, value, kFileNames, kFileRequired, "a removed book file",
                          [&](std::size_t i, const JsonValue& v) -> Read {
                              // The same scheme with five fields, where the default case is index
                              // 4, sha256. All five are required, so a file entry lacking even its
                              // size is refused.
                              switch (i) {
                                  case 0: return store(r.text(v), file.format);
                                  case 1: return store(r.text(v), file.protection);
                                  case 2: return store(r.text(v), file.path);
                                  case 3: return store(r.int64(v), file.size);
                                  default: return store(r.text(v), file.sha256);
                              }
                          });
}

}  // namespace

// All seven keys are written, the optional ones included. Metadata is itself JSON but goes in as a
// string, so its text comes back exactly as it was stored and is not parsed here.
std::string row_to_json(const RemovedRecord::Row& row) {
    JsonWriter w;
    w.begin_object();
    w.key("metadata").string(row.metadata);
    w.key("added_at").string(row.added_at);
    w.key("starred").integer(row.starred);
    w.key("status").string(row.status);
    w.key("rating").optional_integer(row.rating);
    w.key("cover_path").optional_string(row.cover_path);
    w.key("position").optional_string(row.position);
    w.end_object();
    return w.take();
}

// A book without files gives an empty array, which parse_files_json reads back as an empty list.
std::string files_to_json(const std::vector<RemovedRecord::File>& files) {
    JsonWriter w;
    w.begin_array();
    for (const auto& file : files) {
        w.begin_object();
        w.key("format").string(file.format);
        w.key("protection").string(file.protection);
        w.key("path").string(file.path);
        w.key("size").integer(file.size);
        w.key("sha256").string(file.sha256);
        w.end_object();
    }
    w.end_array();
    return w.take();
}

std::string collection_ids_to_json(const std::vector<std::int64_t>& ids) {
    JsonWriter w;
    w.integer_array(ids);
    return w.take();
}

CoreResult<RemovedRecord::Row> parse_removed_row_json(std::string_view text) {
    // The general duplicate check is switched off so that a repeated unknown key is ignored like
    // any other unknown key; read_record still refuses a known key that appears twice.
    auto value = read_json(text, {.refuse_duplicate_keys = false});
    if (!value) return std::unexpected(to_core_error(value.error()));
    RemovedRecord::Row row;
    if (auto read = read_row(JsonTypedReader(text), *value, row); !read) return std::unexpected(to_core_error(read.error()));
    return row;
}

CoreResult<std::vector<RemovedRecord::File>> parse_files_json(std::string_view text) {
    auto value = read_json(text, {.refuse_duplicate_keys = false});
    if (!value) return std::unexpected(to_core_error(value.error()));
    const JsonTypedReader r(text);
    // The outer value has to be an array; the choice between object and array applies only to the
    // single entries inside it.
    if (!value->is_array()) return std::unexpected(to_core_error(r.wrong_type(*value, "a list of files")));
    std::vector<RemovedRecord::File> files;
    for (const JsonValue& element : value->elements) {
        RemovedRecord::File file;
        // One bad entry fails the whole list, so a record is never returned with some of its files
        // silently left out.
        if (auto read = read_file(r, element, file); !read) return std::unexpected(to_core_error(read.error()));
        files.push_back(std::move(file));
    }
    return files;
}

CoreResult<std::vector<std::int64_t>> parse_collection_ids_json(std::string_view text) {
    auto value = read_json(text);
    if (!value) return std::unexpected(to_core_error(value.error()));
    const JsonTypedReader r(text);
    if (!value->is_array()) return std::unexpected(to_core_error(r.wrong_type(*value, "a list of collection ids")));
    std::vector<std::int64_t> ids;
    for (const JsonValue& element : value->elements) {
        // Only the type is checked here; whether a collection with that id still exists is not
        // looked at.
        auto id = r.int64(element);
        if (!id) return std::unexpected(to_core_error(id.error()));
        ids.push_back(*id);
    }
    return ids;
}

CoreResult<std::optional<RemovedRecord>> load_removed_book(Database& db, std::string_view uuid) {
    auto statement = db.prepare("SELECT book, files, collections FROM removed_books WHERE uuid = ?1");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind(1, uuid); !bound) return std::unexpected(std::move(bound.error()));
    auto stepped = statement->step();
    if (!stepped) return std::unexpected(std::move(stepped.error()));
    // No row is a success holding an empty optional, so callers must test first for failure and
    // then for absence.
    if (!*stepped) return std::optional<RemovedRecord>{};
    std::array<std::string, 3> texts;
    // All three columns are copied out before any is parsed, so a column that cannot be read is
    // reported ahead of malformed JSON in an earlier one.
    for (int i = 0; i < 3; ++i) {
        auto text = statement->column_text(i);
        if (!text) return std::unexpected(std::move(text.error()));
        texts[static_cast<std::size_t>(i)] = std::move(*text);
    }
    RemovedRecord record;
    auto row = parse_removed_row_json(texts[0]);
    if (!row) return std::unexpected(std::move(row.error()));
    auto files = parse_files_json(texts[1]);
    if (!files) return std::unexpected(std::move(files.error()));
    auto collections = parse_collection_ids_json(texts[2]);
    if (!collections) return std::unexpected(std::move(collections.error()));
    // The record is filled only once all three texts have parsed.
    record.row = std::move(*row);
    record.files = std::move(*files);
    record.collections = std::move(*collections);
    return std::optional<RemovedRecord>(std::move(record));
}

}  // namespace lekta
