#pragma once

// Opening a backup: a ZIP archive (also one packed again inside a folder of its own) or the
// unpacked content of one, chosen through its manifest file; reading its manifest and the
// entries the manifest names.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/backup/backup_manifest.hpp"
#include "core/base/byte_streams.hpp"
#include "core/base/error.hpp"
#include "core/books/zip.hpp"

namespace lekta {

inline constexpr std::string_view kNotInBackupText = "its file is not in the backup";

// Largest manifest read, and largest entry read into memory whole (a cover).
inline constexpr std::uint64_t kMaxManifestBytes = 512ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxEntryInMemoryBytes = 64ull * 1024 * 1024;

class OpenedBackup {
public:
    // An archive: entry names relative to the backup's root, in NFC, to their positions.
    OpenedBackup(ZipArchive archive, std::unordered_map<std::string, std::uint64_t> index)
        : archive_(std::move(archive)), index_(std::move(index)) {}
    // A folder backup: the folder that holds the manifest file.
    explicit OpenedBackup(std::filesystem::path folder) : folder_(std::move(folder)) {}

    bool is_folder() const { return !archive_.has_value(); }
    const std::filesystem::path& folder() const { return folder_; }

    using Consumer = std::function<CoreResult<void>(ByteSource&)>;
    // Hands the consumer a reader of the entry's bytes and answers what it answers. A name
    // the backup lacks (and, in a folder, one that would leave the folder) is Invalid
    // kNotInBackupText; an encrypted entry or one of another method than stored or DEFLATE
    // is Zip; damaged data or a CRC-32 mismatch reaches the consumer as Io.
    CoreResult<void> read_entry(std::string_view name, const Consumer& consume) const;

private:
    std::optional<ZipArchive> archive_;
    std::unordered_map<std::string, std::uint64_t> index_;
    std::filesystem::path folder_;
};

struct ReadBackup {
    OpenedBackup backup;
    BackupManifest manifest;
};

// Opens the backup at the path (used as given) and reads its manifest. A last component with
// the extension "json" in any case means a folder backup, anything else an archive. Files
// that are no archive, archives without a manifest, and manifests that are no backup give
// Invalid kNotABackupText; see read_manifest_text for the manifest's own verdicts.
CoreResult<ReadBackup> read_backup_manifest(const std::filesystem::path& path);

CoreResult<void> read_backup_entry(const OpenedBackup& backup, std::string_view name, const OpenedBackup::Consumer& consume);

// The entry's bytes; an entry longer than kMaxEntryInMemoryBytes is refused (Invalid), never
// handed on cut off.
CoreResult<std::string> read_backup_entry_to_memory(const OpenedBackup& backup, std::string_view name);

}  // namespace lekta
