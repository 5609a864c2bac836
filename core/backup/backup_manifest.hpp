#pragma once

// The records of a backup's manifest, "lekta-backup.json": what it holds of every book, of the
// collections, series marks and settings; its strict reader and its pretty writer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/db/records.hpp"
#include "core/delivery/kindle_settings.hpp"

namespace lekta {

// The whole messages of a file that is no backup, or one of a later format.
inline constexpr std::string_view kNotABackupText = "This is not a backup made by Lekta";
inline constexpr std::string_view kNewerBackupText = "This backup was made by a newer Lekta. Update Lekta first";

// The format version this program writes and reads, and the application version it records.
inline constexpr std::uint64_t kBackupFormatVersion = 1;
inline constexpr std::string_view kBackupAppVersion = "1.6.0";

// The manifest's entry name, relative to the backup's root.
inline constexpr std::string_view kManifestEntryName = "lekta-backup.json";

// One stored file of a book, by its entry name in the backup.
struct SavedFile {
    std::string path;
    Format format = Format::unknown;
    Protection protection = Protection::unknown;
    std::uint64_t size = 0;
    std::string sha256;
    bool operator==(const SavedFile&) const = default;
};

struct SavedBook {
    std::string uuid;
    std::string added_at;
    Metadata metadata;
    bool starred = false;
    BookStatus status = BookStatus::none;
    std::optional<std::uint8_t> rating;  // 0..255 as written; the library keeps 1..5
    std::optional<ReadingPosition> position;
    std::optional<std::string> cover;  // entry name of the cover image
    std::vector<SavedFile> files;
    bool operator==(const SavedBook&) const = default;
};

struct SavedCollection {
    std::string name;
    std::vector<std::string> books;  // member uuids
    bool operator==(const SavedCollection&) const = default;
};

struct BackupManifest {
    std::uint64_t lekta_backup = kBackupFormatVersion;
    std::string app;
    std::string created;
    std::vector<SavedBook> books;
    std::vector<SavedCollection> collections;
    std::vector<SeriesMark> series;
    // Any JSON value; an object's keys are written in byte order.
    nlohmann::json settings;
    bool operator==(const BackupManifest&) const = default;
};

// A problem of one book as the backup and the restore report it: "\"{title}\": {reason}".
inline std::string book_problem(std::string_view title, std::string_view reason) {
    return "\"" + std::string(title) + "\": " + std::string(reason);
}

// Reads a manifest's bytes. Verdicts in this order: bytes that are not one JSON text (a
// byte-order mark, anything but space, tab, CR and LF after the value, nesting deeper than
// 128) and a missing, non-integer or 0 "lekta_backup" give Invalid kNotABackupText; 2 or more
// gives Invalid kNewerBackupText; only then a record that breaks the format gives a Json
// error naming the member.
CoreResult<BackupManifest> read_manifest_text(std::string_view text);

// The manifest as the backup writes it: pretty, members in the format's order, all ten
// metadata members, no line break at the end.
std::string manifest_to_pretty_json(const BackupManifest& manifest);

}  // namespace lekta
