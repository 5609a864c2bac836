/*
 * Reads the books and their files from the database into one map of journal fields per book. The
 * files are read first and grouped by book id; then each book row is turned into fields from its
 * columns, its metadata text, its cover and its group of files. Values that may hold numbers pass
 * through the normal form, so they can be compared with the journal's. The first error ends the
 * reading and no partial snapshot is returned.
 */
#include "core/sync/library_snapshot.hpp"

#include <vector>

#include "core/base/file_names.hpp"
#include "core/base/json_reader.hpp"
#include "core/sync/field_names.hpp"
#include "core/sync/field_values.hpp"
#include "core/sync/sync_covers.hpp"

namespace lekta {

namespace {

// Lets a function pass on the error of a result that has another value type. The error is moved
// out, so the result is of no further use to the caller.
template <typename T>
std::unexpected<CoreError> fail(CoreResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

using FileFields = std::vector<std::pair<std::string, nlohmann::json>>;

// The "f:" fields of every book, by book id.
CoreResult<std::unordered_map<std::int64_t, FileFields>> file_fields(Database& db) {
    // One pass over the whole table saves library_snapshot a query for each book.
    auto statement = db.prepare("SELECT book_id, sha256, format, protection, size, path FROM files");
    if (!statement) return fail(statement);
    std::unordered_map<std::int64_t, FileFields> by_book;
    auto read = statement->for_each_row([&](const Statement& row) -> CoreResult<void> {
        auto book_id = row.column_int64(0);
        if (!book_id) return fail(book_id);
        auto sha = row.column_text(1);
        if (!sha) return fail(sha);
        auto format = row.column_text(2);
        if (!format) return fail(format);
        auto protection = row.column_text(3);
        if (!protection) return fail(protection);
        auto size = row.column_int64(4);
        if (!size) return fail(size);
        auto path = row.column_text(5);
        if (!path) return fail(path);
        // Of the path just the extension enters the field, so moving a file within the library is
        // no change to the journal.
        nlohmann::json file{{"ext", extension_or_bin(*path)},
                            {"format", std::move(*format)},
                            {"protection", std::move(*protection)},
                            {"size", *size}};
        // The size comes from the column as a signed integer; this gives it the unsigned form that
        // the journal uses.
        normalize_field_value_in_place(file);
        by_book[*book_id].emplace_back(std::string(kFilePrefix) + *sha, std::move(file));
        return {};
    });
    if (!read) return fail(read);
    return by_book;
}

// The metadata members as fields: texts and lists unchanged (null when missing), the series as
// [name, index] when the name is a text that is not empty.
CoreResult<void> add_metadata_fields(std::string_view text, std::map<std::string, nlohmann::json>& fields) {
    // A repeated key in the metadata does not make the read fail, but text that is not JSON, or
    // not an object, does.
    auto read = read_json_tree(text, {.refuse_duplicate_keys = false});
    if (!read) return std::unexpected(to_core_error(read.error()));
    if (!read->is_object()) {
        return std::unexpected(CoreError::json("invalid type: " + std::string(read->type_name()) +
                                               ", expected a metadata map"));
    }
    nlohmann::json& metadata = *read;
    // Moves the value out of the tree and leaves null in its place, so each name can be taken
    // once. A missing name gives null as well, which makes every listed field present in the
    // result.
    auto take = [&](std::string_view name) {
        const auto found = metadata.find(name);
        if (found == metadata.end()) return nlohmann::json();
        nlohmann::json value = std::move(*found);
        normalize_field_value_in_place(value);
        return value;
    };
    // The index is kept just as the second half of a series. {"series": "Dune", "series_index":
    // 2.0} gives ["Dune", 2], while an empty or missing name gives null and drops the index.
    nlohmann::json series_index = take("series_index");
    const auto series = metadata.find("series");
    if (series != metadata.end() && series->is_string() && !series->get_ref<const std::string&>().empty()) {
        fields.emplace(kFieldSeries, nlohmann::json::array({std::move(*series), std::move(series_index)}));
    } else {
        fields.emplace(kFieldSeries, nullptr);
    }
    for (std::string_view name : kTextMetadataFields) fields.emplace(name, take(name));
    for (std::string_view name : kListMetadataFields) fields.emplace(name, take(name));
    return {};
}

// A position that cannot be read as JSON counts as no position and does not fail the snapshot,
// unlike unreadable metadata.
nlohmann::json position_value(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    auto read = read_json_tree(*text, {.refuse_duplicate_keys = false});
    if (!read) return nullptr;
    normalize_field_value_in_place(*read);
    return std::move(*read);
}

}  // namespace

CoreResult<LibrarySnapshot> library_snapshot(Database& db, const std::optional<std::filesystem::path>& folder) {
    auto files = file_fields(db);
    if (!files) return fail(files);
    // strftime gives whole seconds, or NULL when added_at is not a date; COALESCE turns that NULL
    // into 1, hence 1000 ms. A book added on 1970-01-02 at midnight gives 86400 and so 86400000.
    auto statement = db.prepare(
        "SELECT id, uuid, metadata, added_at, starred, status, rating, position,\n"
        "             COALESCE(CAST(strftime('%s', added_at) AS INTEGER), 1) * 1000, cover_path FROM books");
    if (!statement) return fail(statement);
    LibrarySnapshot snapshot;
    CoverDigests covers(db);
    auto read = statement->for_each_row([&](const Statement& row) -> CoreResult<void> {
        auto id = row.column_int64(0);
        if (!id) return fail(id);
        auto uuid = row.column_text(1);
        if (!uuid) return fail(uuid);
        auto metadata = row.column_text(2);
        if (!metadata) return fail(metadata);
        auto added_at = row.column_text(3);
        if (!added_at) return fail(added_at);
        auto starred = row.column_int64(4);
        if (!starred) return fail(starred);
        auto status = row.column_text(5);
        if (!status) return fail(status);
        auto rating = row.column_optional_int64(6);
        if (!rating) return fail(rating);
        auto position = row.column_optional_text(7);
        if (!position) return fail(position);
        auto added_ms = row.column_int64(8);
        if (!added_ms) return fail(added_ms);
        auto cover_path = row.column_optional_text(9);
        if (!cover_path) return fail(cover_path);

        BookSnapshot book{*added_ms, {}};
        auto& fields = book.fields;
        fields.emplace(kFieldAddedAt, std::move(*added_at));
        fields.emplace(kFieldStarred, *starred != 0);
        fields.emplace(kFieldStatus, std::move(*status));
        fields.emplace(kFieldRating, *rating ? normalize_field_value(**rating) : nlohmann::json());
        fields.emplace(kFieldPosition, position_value(*position));
        if (auto added = add_metadata_fields(*metadata, fields); !added) return added;
        // Stays null for a book without a cover path, so the field is present either way.
        nlohmann::json cover;
        if (*cover_path) {
            auto hashed = covers.cover_sha(folder, **cover_path);
            if (!hashed) return fail(hashed);
            cover = std::move(*hashed);
        }
        fields.emplace(kFieldCover, std::move(cover));
        // The prepared fields are moved out of the group. Should a book have two file rows with
        // the same hash, emplace keeps the first one read.
        if (auto found = files->find(*id); found != files->end()) {
            for (auto& [name, value] : found->second) fields.emplace(std::move(name), std::move(value));
        }
        snapshot.insert_or_assign(std::move(*uuid), std::move(book));
        return {};
    });
    if (!read) return fail(read);
    return snapshot;
}

}  // namespace lekta
