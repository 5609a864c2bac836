#pragma once

// Covers as the sync journal names them: {"ext": ..., "sha": ...}. A cover file is hashed once
// and its digest kept in `sync_covers` by its stored path, until the file's size or
// modification time changes; a cover stored under its own digest is never read.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/db/sqlite.hpp"

namespace lekta {

// The "cover" value for the stored cover path: {"ext", "sha"}, or null when no file is there.
// Io when the file's metadata reads but its content does not; Db for the cache.
CoreResult<nlohmann::json> cover_sha(Database& db, const std::optional<std::filesystem::path>& folder,
                                     std::string_view cover_path);

// cover_sha for many covers in a row, with the cache's lookup prepared once.
class CoverDigests {
public:
    explicit CoverDigests(Database& db) : db_(db) {}
    CoreResult<nlohmann::json> cover_sha(const std::optional<std::filesystem::path>& folder,
                                         std::string_view cover_path);

private:
    Database& db_;
    std::optional<Statement> lookup_;
};

// "covers/{sha}.{ext}" for a valid pulled cover reference (ext jpg, jpeg, png, gif or webp;
// sha 64 lower-case hexadecimal digits), none otherwise.
std::optional<std::string> cover_file_name(const nlohmann::json& cover);

}  // namespace lekta
