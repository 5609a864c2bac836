/*
 * Builds a file under a temporary name beside its destination and renames it into place at the
 * end. create() settles the real target, the write calls fill the TemporaryFile, and commit()
 * passes it the stored destination; without commit() the old file stays as it was.
 * copy_file_replacing() runs that whole sequence, while read_file_bytes() only loads a file into
 * memory.
 */
#include "core/base/replacing_file.hpp"

#include "core/base/byte_streams.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>
#include <utility>

namespace lekta {

namespace {

// A destination that is a symbolic link is replaced where it points, as writing through
// the link would; a dangling link is itself replaced.
std::filesystem::path write_target(const std::filesystem::path& destination) {
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it and never report one. A
    // destination that does not exist yet also leaves here, unchanged.
    if (::lstat(destination.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return destination;
    char* resolved = ::realpath(destination.c_str(), nullptr);
    if (!resolved) return destination;
    std::filesystem::path target(resolved);
    ::free(resolved);
    return target;
}

}  // namespace

CoreResult<ReplacingFile> ReplacingFile::create(const std::filesystem::path& destination,
                                                mode_t mode) {
    auto target = write_target(destination);
    // A bare name such as "book.epub" has an empty parent path, which stands for the current
    // folder. The folder is taken from the resolved target, because a rename cannot cross file
    // systems and a link may point to another one.
    const auto folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    auto file = TemporaryFile::create(folder, mode);
    if (!file) return std::unexpected(std::move(file.error()));
    return ReplacingFile(std::move(target), std::move(*file));
}

CoreResult<void> ReplacingFile::write(std::string_view bytes) { return file_.write(bytes); }

CoreResult<void> ReplacingFile::append_file(const std::filesystem::path& source) {
    // Checked before the source is opened, so this early return has no descriptor to close.
    if (file_.fd() < 0) return std::unexpected(CoreError::io(EBADF));
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::unexpected(CoreError::io(errno));
    std::array<char, 1 << 16> buffer;
    CoreResult<void> result;
    // `result` starts as success; a failed read or write ends the loop through it, so every way
    // out of the loop reaches the one close below.
    while (result) {
        const auto got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            result = std::unexpected(CoreError::io(errno));
        } else if (got == 0) {
            break;
        } else {
            result = file_.write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        }
    }
    ::close(in);
    return result;
}

CoreResult<void> ReplacingFile::set_permissions(mode_t mode) {
    if (file_.fd() < 0) return std::unexpected(CoreError::io(EBADF));
    // The mask drops the file type bits that a mode from stat carries: 0100644 becomes 0644.
    // Set-user-ID, set-group-ID and sticky bits pass through.
    if (::fchmod(file_.fd(), mode & 07777) != 0) return std::unexpected(CoreError::io(errno));
    return {};
}

CoreResult<void> ReplacingFile::close() { return file_.close(); }

CoreResult<void> ReplacingFile::commit() { return file_.replace(destination_); }

CoreResult<std::string> read_file_bytes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(CoreError::io(errno));
    std::string content;
    // Room for the whole file at once: growing by doubling would hold up to twice its size.
    if (struct stat st {}; ::fstat(fd, &st) == 0 && st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
    std::array<char, 1 << 16> buffer;
    while (true) {
        const auto got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            // close() may change errno, so the read's error is saved first.
            const int error = errno;
            ::close(fd);
            return std::unexpected(CoreError::io(error));
        }
        // The end is found by reading, not by st_size, so a file that grows or reports size 0 is
        // still read to its end.
        if (got == 0) break;
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

CoreResult<void> copy_file_replacing(const std::filesystem::path& source,
                                     const std::filesystem::path& destination) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) return std::unexpected(CoreError::io(errno));
    // Only the owner can open the copy while it is being filled. The source's bits are set after
    // the content and before the rename, so the destination name never shows the file with the
    // provisional mode.
    auto file = ReplacingFile::create(destination, 0600);
    if (!file) return std::unexpected(std::move(file.error()));
    if (auto copied = file->append_file(source); !copied) return copied;
    if (auto permitted = file->set_permissions(st.st_mode); !permitted) return permitted;
    return file->commit();
}

}  // namespace lekta
