/*
 * Opens a backup that is either a zip archive or a folder with a JSON manifest, and reads the
 * manifest and entries from it. The path's extension decides which kind it is, and the manifest is
 * parsed before the opened backup is handed out. Later reads of either kind go through
 * OpenedBackup::read_entry, which finds the entry and lends its stream to a consumer. The reads
 * into memory are built on the same call and stop at a byte limit.
 */
#include "core/backup/backup_reader.hpp"

#include <fcntl.h>
#include <zip.h>

#include <cerrno>
#include <vector>

#include "core/base/unicode.hpp"
#include "core/books/zip_names.hpp"

namespace lekta {

namespace {

CoreError not_a_backup() { return CoreError::invalid(std::string(kNotABackupText)); }
CoreError not_in_backup() { return CoreError::invalid(std::string(kNotInBackupText)); }

// Judges by the name alone and opens nothing. "backup.JSON" counts as a folder backup; ".json"
// does not, since its only dot comes first, and is tried as an archive.
bool is_folder_backup(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return ascii_equal_ignore_case(std::string_view(name).substr(dot + 1), "json");
}

// Reads at most `limit` bytes of a stream; `cut` tells whether more would have followed.
struct Bytes {
    std::string data;
    bool cut = false;
};
CoreResult<Bytes> read_up_to(ByteSource& source, std::uint64_t limit) {
    Bytes bytes;
    constexpr std::size_t kChunk = 128 * 1024;
    for (;;) {
        // Asks for one byte beyond the limit, to tell a stream that just fits from a longer one.
        // With a limit of 10, a stream of 10 bytes ends on an empty read and is not cut; one of 11
        // is trimmed to 10 and marked cut. The limit must be below the largest 64-bit value, or
        // the sum wraps to 0.
        const std::uint64_t room = limit + 1 - bytes.data.size();
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, room));
        const std::size_t old_size = bytes.data.size();
        bytes.data.resize(old_size + want);
        auto n = source.read(std::span<char>(bytes.data.data() + old_size, want));
        if (!n) return std::unexpected(std::move(n.error()));
        // A read may return less than was asked for, so the unused tail is dropped before the next
        // round appends.
        bytes.data.resize(old_size + *n);
        if (*n == 0) return bytes;
        if (bytes.data.size() > limit) {
            bytes.data.resize(limit);
            bytes.cut = true;
            return bytes;
        }
    }
}

CoreResult<Bytes> read_entry_up_to(const OpenedBackup& backup, std::string_view name, std::uint64_t limit) {
    Bytes bytes;
    auto read = backup.read_entry(name, [&](ByteSource& source) -> CoreResult<void> {
        auto got = read_up_to(source, limit);
        if (!got) return std::unexpected(std::move(got.error()));
        bytes = std::move(*got);
        return {};
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return bytes;
}

// What opening an archive's central directory answers when libzip refuses it.
CoreError archive_open_error(const ZipOpenFailure& failure) {
    // Codes that speak of the archive's structure mean the file is no backup. Read and seek
    // failures keep the system's error number where there is one, so a failing disk is not
    // reported as a wrong file.
    switch (failure.libzip_code) {
        case ZIP_ER_NOZIP:
        case ZIP_ER_INCONS:
        case ZIP_ER_MULTIDISK:
        case ZIP_ER_EOF: return not_a_backup();
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
            if (failure.system_errno != 0) return CoreError::io(failure.system_errno);
            return failure.error;
        default: return failure.error;
    }
}

// The folder inside the archive that holds the manifest: a top-level manifest wins at once,
// else the shortest prefix (the first of equal ones); "__MACOSX" copies never count.
std::optional<std::string> backup_root(const std::vector<std::string>& names) {
    std::optional<std::string> root;
    for (const std::string& name : names) {
        if (!name.ends_with(kManifestEntryName)) continue;
        const std::string prefix = name.substr(0, name.size() - kManifestEntryName.size());
        if (prefix.empty()) return prefix;
        // The ending alone also matches "old-lekta-backup.json", whose prefix "old-" is no folder.
        if (prefix.back() != '/' || prefix.starts_with("__MACOSX")) continue;
        if (!root || prefix.size() < root->size()) root = prefix;
    }
    return root;
}

CoreResult<OpenedBackup> open_archive_backup(const std::filesystem::path& path) {
    auto opened = ZipArchive::open_detailed(path);
    if (!opened) return std::unexpected(archive_open_error(opened.error()));
    ZipArchive& archive = *opened;
    const std::uint64_t count = archive.entry_count();
    std::vector<std::string> names;
    names.reserve(count);
    // Every entry is checked before any is used, and one failure refuses the whole archive.
    // names[i] has to stay the name of entry i, because the index below stores these positions for
    // opening streams.
    for (std::uint64_t i = 0; i < count; ++i) {
        auto marked = archive.name_marked_utf8(i);
        if (!marked) return std::unexpected(not_a_backup());  // the central directory does not hold together
        if (auto header = archive.check_local_header(i); !header) return std::unexpected(std::move(header.error()));
        auto entry = archive.entry(i);
        if (!entry) return std::unexpected(std::move(entry.error()));
        names.push_back(nfc(zip_name_text(entry->name, *marked)));
    }
    const auto root = backup_root(names);
    if (!root) return std::unexpected(not_a_backup());
    std::unordered_map<std::string, std::uint64_t> index;
    index.reserve(names.size());
    for (std::uint64_t i = 0; i < names.size(); ++i) {
        // With the root "My/", "My/Books/A/x.epub" is indexed as "Books/A/x.epub", and entries
        // outside the root are dropped. If two entries have the same name, the later one wins.
        if (names[i].starts_with(*root)) index.insert_or_assign(names[i].substr(root->size()), i);
    }
    return OpenedBackup(std::move(archive), std::move(index));
}

// The file of a folder backup's entry: only plain names below the folder; a leading "/", a
// leading "." component and any ".." are refused before anything is opened.
CoreResult<FileSource> open_folder_entry(const std::filesystem::path& folder, std::string_view name) {
    const auto components = path_components(name);
    if (components.empty()) return std::unexpected(not_in_backup());
    std::filesystem::path file = folder;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string_view part = components[i];
        // Checked before joining: appending "/" would replace the folder altogether, and ".."
        // would climb out of it.
        if (part == "/" || part == "." || part == "..") return std::unexpected(not_in_backup());
        file /= std::string(part);
    }
    auto source = FileSource::open(file.c_str());
    // A missing file, or a file where a folder was expected, answers like a name missing from an
    // archive. Other failures, such as denied access, keep their own error.
    if (!source && (source.error().os_code == ENOENT || source.error().os_code == ENOTDIR)) {
        return std::unexpected(not_in_backup());
    }
    return source;
}

}  // namespace

CoreResult<void> OpenedBackup::read_entry(std::string_view name, const Consumer& consume) const {
    // Without an archive this is a folder backup. In both branches the stream is local to this
    // call, so the consumer must finish with it before returning; its error is passed on
    // unchanged.
    if (!archive_) {
        auto source = open_folder_entry(folder_, name);
        if (!source) return std::unexpected(std::move(source.error()));
        return consume(*source);
    }
    // The index keys were normalised to NFC, so the requested name must be too, or an accented
    // name in decomposed form would not be found.
    const auto found = index_.find(nfc(name));
    if (found == index_.end()) return std::unexpected(not_in_backup());
    auto stream = archive_->open_stream(found->second);
    if (!stream) return std::unexpected(std::move(stream.error()));
    return consume(*stream);
}

CoreResult<void> read_backup_entry(const OpenedBackup& backup, std::string_view name, const OpenedBackup::Consumer& consume) {
    return backup.read_entry(name, consume);
}

CoreResult<std::string> read_backup_entry_to_memory(const OpenedBackup& backup, std::string_view name) {
    auto bytes = read_entry_up_to(backup, name, kMaxEntryInMemoryBytes);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // A cut entry is an error rather than a shortened result; one of exactly the limit passes.
    if (bytes->cut) return std::unexpected(CoreError::invalid("the file in the backup is larger than 64 MiB"));
    return std::move(bytes->data);
}

CoreResult<ReadBackup> read_backup_manifest(const std::filesystem::path& path) {
    std::optional<OpenedBackup> backup;
    std::string text;
    if (is_folder_backup(path)) {
        auto source = FileSource::open(path.c_str());
        if (!source) return std::unexpected(std::move(source.error()));
        auto bytes = read_up_to(*source, kMaxManifestBytes);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        text = std::move(bytes->data);
        std::filesystem::path folder = path.parent_path();
        // A bare file name has an empty parent path, so "." stands for the current folder.
        backup.emplace(folder.empty() ? std::filesystem::path(".") : std::move(folder));
    } else {
        auto archive = open_archive_backup(path);
        if (!archive) return std::unexpected(std::move(archive.error()));
        // The backup is set up before the manifest is read, because that read uses its index,
        // where the manifest's name is already relative to the root.
        backup.emplace(std::move(*archive));
        auto bytes = read_entry_up_to(*backup, kManifestEntryName, kMaxManifestBytes);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        text = std::move(bytes->data);
    }
    auto manifest = read_manifest_text(text);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    return ReadBackup{std::move(*backup), std::move(*manifest)};
}

}  // namespace lekta
