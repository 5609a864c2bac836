#pragma once

// Deciding, under the library lock, everything a backup archive will hold: the manifest, the
// entry name and source of every book file and cover, and the problems known before copying.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backup/backup_manifest.hpp"
#include "core/db/library.hpp"

namespace lekta {

// Where one book's entries are copied from, in the order of its saved files.
struct BookSources {
    std::optional<std::filesystem::path> cover;
    std::vector<std::filesystem::path> files;
};

struct BackupPlan {
    BackupManifest manifest;
    std::vector<BookSources> sources;  // one per book of the manifest, in its order
    std::vector<std::string> problems;
    std::optional<std::filesystem::path> library_folder;
};

// Reads every book, collection and series mark; the settings section goes into the manifest
// as given. Only the reads fail.
CoreResult<BackupPlan> plan_backup(Library& library, nlohmann::json settings);

// "Books/{author}/{title}.{ext}" with " (n)" from 2 on, unique among the names taken so far
// after NFC and full lower-casing; each name keeps its own case and form.
class BookEntryNames {
public:
    std::string claim(std::string_view folder, std::string_view base, std::string_view ext);

private:
    std::unordered_set<std::string> taken_;
};

}  // namespace lekta
