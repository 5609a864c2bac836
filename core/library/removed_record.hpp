#pragma once

// The removed-book record: one row of `removed_books`, holding copies of the book's row, its
// file rows and its collection memberships as compact JSON texts, so that the book can be
// brought back with its files.
//
//   book:        {"metadata":..,"added_at":..,"starred":..,"status":..,"rating":..,
//                 "cover_path":..,"position":..}  (metadata and position as JSON strings)
//   files:       [{"format":..,"protection":..,"path":..,"size":..,"sha256":..},...]
//   collections: [id,...]

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/sqlite.hpp"

namespace lekta {

struct RemovedRecord {
    // The book's row of `books` without id and uuid; texts as stored.
    struct Row {
        std::string metadata;
        std::string added_at;
        std::int64_t starred = 0;
        std::string status;
        std::optional<std::int64_t> rating;
        std::optional<std::string> cover_path;
        std::optional<std::string> position;

        bool operator==(const Row&) const = default;
    };

    // One of the book's rows of `files` without id and book id; path in its stored form.
    struct File {
        std::string format;
        std::string protection;
        std::string path;
        std::int64_t size = 0;
        std::string sha256;

        bool operator==(const File&) const = default;
    };

    Row row;
    std::vector<File> files;
    std::vector<std::int64_t> collections;

    bool operator==(const RemovedRecord&) const = default;
};

// The texts of the columns book, files and collections (compact, keys in field order).
std::string row_to_json(const RemovedRecord::Row& row);
std::string files_to_json(const std::vector<RemovedRecord::File>& files);
std::string collection_ids_to_json(const std::vector<std::int64_t>& ids);

// Readers of the three texts: an object with its keys in any order (unknown keys skipped, a
// known key twice refused) or an array of the values in field order. Failures are Json errors.
CoreResult<RemovedRecord::Row> parse_removed_row_json(std::string_view text);
CoreResult<std::vector<RemovedRecord::File>> parse_files_json(std::string_view text);
CoreResult<std::vector<std::int64_t>> parse_collection_ids_json(std::string_view text);

// The record stored under the uuid, none when there is none. Db or Json (the first of book,
// files, collections that fails to read).
CoreResult<std::optional<RemovedRecord>> load_removed_book(Database& db, std::string_view uuid);

}  // namespace lekta
