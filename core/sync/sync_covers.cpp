/*
 * Names a cover by its digest and extension, and turns such a name back into a file path.
 * CoverDigests tries the cheapest source first: the digest in the file name, then the sync_covers
 * row matching the file's size and time, and only then the file's content, whose digest it stores
 * for the next call. In the other direction, cover_file_name accepts only values of the exact form
 * it can build a path from.
 */
#include "core/sync/sync_covers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/base/file_names.hpp"
#include "core/base/sha256.hpp"
#include "core/base/unicode.hpp"

namespace lekta {

namespace {

bool is_lower_hex_digest(std::string_view text) {
    return text.size() == 64 &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The last component without its last "." and what follows; a name whose only "." is its
// first character counts whole.
std::string_view name_stem(std::string_view path) {
    const auto slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// Streams the file through SHA-256. Read with the system calls, so that a failing read (a
// folder where the cover should be, an I/O error) is an Io error and never a digest of what
// was read so far.
CoreResult<std::string> hash_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(CoreError::io(errno));
    Sha256 digest;
    std::array<char, 64 * 1024> buffer{};
    while (true) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is tried again.
            if (errno == EINTR) continue;
            // Kept before close, which may overwrite errno.
            const int error = errno;
            ::close(fd);
            return std::unexpected(CoreError::io(error));
        }
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    ::close(fd);
    return digest.hex_digest();
}

}  // namespace

CoreResult<nlohmann::json> CoverDigests::cover_sha(const std::optional<std::filesystem::path>& folder,
                                                   std::string_view cover_path) {
    // Lower case, so a cover ending in ".JPG" is named with "jpg", the only form cover_file_name
    // accepts.
    const std::string ext = ascii_lower(extension_or_bin(cover_path));
    // Answered from the name alone, without looking at the disk, so a digest comes back even when
    // the file is missing.
    if (const std::string_view stem = name_stem(cover_path); is_lower_hex_digest(stem)) {
        return nlohmann::json{{"ext", ext}, {"sha", std::string(stem)}};
    }
    std::filesystem::path file(cover_path);
    // Without a folder, a relative path is looked up from the process's working directory.
    if (folder && !file.is_absolute()) file = *folder / file;
    struct stat info {};
    // Any failure of stat gives null rather than an error, be it a missing file or a folder that
    // may not be searched.
    if (::stat(file.c_str(), &info) != 0) return nlohmann::json();
    // A file of 5120 bytes changed at second 1700000000 and 25 nanoseconds gets
    // "5120:1700000000.25". The nanoseconds are not padded, which does no harm as stamps are only
    // compared for equality.
    const std::string stamp = std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
                              std::to_string(info.st_mtim.tv_nsec);

    if (!lookup_) {
        auto prepared = db_.prepare("SELECT sha FROM sync_covers WHERE path = ?1 AND stamp = ?2");
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        lookup_.emplace(std::move(*prepared));
    }
    // The statement is kept between calls, and an earlier call may have left it stepped, in which
    // state SQLite refuses new bindings.
    lookup_->reset();
    if (auto bound = lookup_->bind_all(cover_path, stamp); !bound) return std::unexpected(std::move(bound.error()));
    auto row = lookup_->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (*row) {
        auto sha = lookup_->column_text(0);
        // Ends the read at once, so that the kept statement does not hold a read open on the
        // connection until the next call.
        lookup_->reset();
        if (!sha) return std::unexpected(std::move(sha.error()));
        return nlohmann::json{{"ext", ext}, {"sha", std::move(*sha)}};
    }
    auto sha = hash_file(file);
    if (!sha) return std::unexpected(std::move(sha.error()));
    // Stored under the path as it was given, not the one joined with the folder, because the
    // lookup binds the same text.
    auto stored = db_.execute("INSERT OR REPLACE INTO sync_covers (path, stamp, sha) VALUES (?1, ?2, ?3)",
                             cover_path, stamp, *sha);
    if (!stored) return std::unexpected(std::move(stored.error()));
    return nlohmann::json{{"ext", ext}, {"sha", std::move(*sha)}};
}

CoreResult<nlohmann::json> cover_sha(Database& db, const std::optional<std::filesystem::path>& folder,
                                     std::string_view cover_path) {
    // The object lives for this one call, so the lookup is prepared anew each time it is needed.
    return CoverDigests(db).cover_sha(folder, cover_path);
}

std::optional<std::string> cover_file_name(const nlohmann::json& cover) {
    if (!cover.is_object()) return std::nullopt;
    const auto ext = cover.find("ext");
    const auto sha = cover.find("sha");
    if (ext == cover.end() || sha == cover.end() || !ext->is_string() || !sha->is_string()) return std::nullopt;
    const std::string& ext_text = ext->get_ref<const std::string&>();
    const std::string& sha_text = sha->get_ref<const std::string&>();
    static constexpr std::string_view kImageExtensions[] = {"jpg", "jpeg", "png", "gif", "webp"};
    bool known = false;
    for (std::string_view allowed : kImageExtensions) known = known || ext_text == allowed;
    // The extension comes from a fixed list and the digest has only hexadecimal digits, so neither
    // can bring a "/" or ".." into the path. The match is exact: "JPG" gives none.
    if (!known || !is_lower_hex_digest(sha_text)) return std::nullopt;
    return "covers/" + sha_text + "." + ext_text;
}

}  // namespace lekta
