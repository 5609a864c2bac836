/*
 * Creates, fills and publishes files under temporary names, and sweeps away those left behind. A
 * file goes from create() through writes to one of the renaming calls, which set published_; until
 * then the destructor unlinks it. The flock taken in create() lasts as long as the descriptor is
 * open, and the sweep tests that same lock before it removes anything.
 */
#include "core/base/temporary_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <utility>

#include "core/base/folder_entries.hpp"

namespace lekta {

namespace {

// create() builds names from these two and is_temporary_file_name() recognises them by the same
// two, so changing either makes the sweep pass over files left under the old form.
constexpr std::string_view kPrefix = ".lekta-";
constexpr std::string_view kSuffix = ".part";

std::string random_suffix() {
    // One generator per thread, seeded on first use, so threads need no lock here. The names need
    // not be unpredictable: create() handles a name already taken.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    auto value = random();
    std::string suffix;
    // Takes the low 48 of the 64 bits, four at a time from the lowest, so a value ending in 0x3a
    // gives a suffix starting "a3".
    for (int i = 0; i < 12; ++i, value >>= 4) suffix += kDigits[value & 0xF];
    return suffix;
}

CoreResult<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(CoreError::io(errno));
        }
        // write() may take only part of the bytes; the rest goes round again.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

CoreResult<TemporaryFile> TemporaryFile::create(const std::filesystem::path& folder, mode_t mode) {
    // Made unnamed and locked first, then given its name, so that a sweep never finds it
    // unlocked. A file system without unnamed files gets a named one, locked at once.
    FileDescriptor unnamed(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (unnamed.is_open()) ::flock(unnamed.get(), LOCK_EX | LOCK_NB);
    const std::string link = "/proc/self/fd/" + std::to_string(unnamed.get());
    for (int attempt = 0; attempt < 16; ++attempt) {
        // A fresh name for each attempt; only a name that is already taken leads to another one.
        auto path = folder / (std::string(kPrefix) + random_suffix() + std::string(kSuffix));
        if (unnamed.is_open()) {
            // An unnamed file is given a name by linking its /proc/self/fd entry;
            // AT_SYMLINK_FOLLOW is needed so that the file itself is linked, not that symbolic
            // link.
            if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return TemporaryFile(std::move(path), std::move(unnamed));
            if (errno == EEXIST) continue;
            // Any other failure means linking does not work here. The unnamed file is dropped, and
            // this attempt and later ones create a named file instead.
            unnamed.reset();
        }
        // O_EXCL makes an existing name fail with EEXIST, so another writer's file is never opened
        // here.
        FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd.is_open()) {
            ::flock(fd.get(), LOCK_EX | LOCK_NB);
            return TemporaryFile(std::move(path), std::move(fd));
        }
        if (errno != EEXIST) return std::unexpected(CoreError::io(errno));
    }
    return std::unexpected(CoreError::io(EEXIST));
}

// The source is marked as published so that its destructor does not unlink the file that now
// belongs to the new object.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), published_(std::exchange(other.published_, true)) {}

TemporaryFile::~TemporaryFile() {
    // Removed while still locked, so a sweep never sees it unlocked and half-written.
    if (!published_) ::unlink(path_.c_str());
}

CoreResult<void> TemporaryFile::write(std::string_view bytes) {
    if (!fd_.is_open()) return std::unexpected(CoreError::io(EBADF));
    return write_all(fd_.get(), bytes);
}

void TemporaryFile::start_flush() {
    // Offset 0 with length 0 means the whole file. This call does not wait for the disk or write
    // the file's metadata, so flush() is still needed.
    if (fd_.is_open()) ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

CoreResult<void> TemporaryFile::flush() {
    if (fd_.is_open() && ::fsync(fd_.get()) != 0) return std::unexpected(CoreError::io(errno));
    return {};
}

CoreResult<void> TemporaryFile::close() {
    if (!fd_.is_open()) return {};
    // The descriptor is released even when the flush fails, and the flush's error is the one
    // reported.
    if (auto flushed = flush(); !flushed) {
        fd_.reset();
        return flushed;
    }
    // On Linux an interrupted close has already released the descriptor, so EINTR counts as
    // closed.
    if (fd_.close() != 0 && errno != EINTR) return std::unexpected(CoreError::io(errno));
    return {};
}

// Content goes to disk before the rename, so a crash cannot leave the final name on half-written
// data. An error from the last step comes after the rename: the destination has then already been
// replaced.
CoreResult<void> TemporaryFile::replace(const std::filesystem::path& destination) {
    if (auto flushed = flush(); !flushed) return flushed;
    if (auto renamed = rename_flushed(destination); !renamed) return renamed;
    return sync_folder(folder_of(destination));
}

// The descriptor stays open (and the file locked) until the file has its final name.
CoreResult<void> TemporaryFile::rename_flushed(const std::filesystem::path& destination) {
    // On failure published_ stays false, so the destructor still removes the temporary file.
    if (::rename(path_.c_str(), destination.c_str()) != 0) return std::unexpected(CoreError::io(errno));
    published_ = true;
    fd_.reset();
    return {};
}

CoreResult<bool> TemporaryFile::publish_new(const std::filesystem::path& destination) {
    if (auto flushed = flush(); !flushed) return std::unexpected(std::move(flushed.error()));
    // RENAME_NOREPLACE tests and renames in one step; a separate existence check would let another
    // process create the destination in between.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return false;
        if (errno != EINVAL && errno != ENOSYS) return std::unexpected(CoreError::io(errno));
        // A file system without the flag: a hard link never replaces either.
        if (::link(path_.c_str(), destination.c_str()) != 0) {
            if (errno == EEXIST) return false;
            return std::unexpected(CoreError::io(errno));
        }
        ::unlink(path_.c_str());
    }
    published_ = true;
    fd_.reset();
    if (auto synced = sync_folder(folder_of(destination)); !synced) return std::unexpected(std::move(synced.error()));
    return true;
}

bool is_temporary_file_name(std::string_view name) {
    // Strictly longer than 7 + 5 characters, so ".lekta-.part" with nothing in the middle is
    // refused. Names from create() have 24.
    return name.size() > kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) && name.ends_with(kSuffix);
}

CoreResult<void> sync_folder(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.is_open()) return std::unexpected(CoreError::io(errno));
    if (::fsync(fd.get()) != 0) return std::unexpected(CoreError::io(errno));
    return {};
}

bool remove_stale_temporary_file(const std::filesystem::path& path, std::filesystem::file_time_type before) {
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link with a matching name is left alone.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)) || ec) return false;
    if (std::filesystem::last_write_time(path, ec) >= before || ec) return false;
    // O_NOFOLLOW and O_NONBLOCK cover a path that has changed since the check above: a link is
    // refused and a pipe does not block the sweep.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // A writer that still runs holds the lock; a stopped one released it when it ended.
    if (!fd.is_open() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    // The lock is still held here, since `fd` closes only on return.
    return ::unlink(path.c_str()) == 0;
}

std::size_t remove_stale_temporary_files(const std::filesystem::path& folder,
                                         std::filesystem::file_time_type before) {
    std::size_t removed = 0;
    (void)for_each_entry_name(folder, [&](std::string_view name) {
        // The name is tested first, so files with other names are neither opened nor counted.
        if (is_temporary_file_name(name) && remove_stale_temporary_file(folder / name, before)) ++removed;
    });
    return removed;
}

}  // namespace lekta
