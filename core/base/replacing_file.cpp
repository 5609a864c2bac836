#include "core/base/replacing_file.hpp"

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

CoreResult<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(CoreError::io(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// A destination that is a symbolic link is replaced where it points, as writing through
// the link would; a dangling link is itself replaced.
std::filesystem::path write_target(const std::filesystem::path& destination) {
    struct stat st {};
    if (::lstat(destination.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return destination;
    char* resolved = ::realpath(destination.c_str(), nullptr);
    if (!resolved) return destination;
    std::filesystem::path target(resolved);
    ::free(resolved);
    return target;
}

std::string random_suffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    auto value = random();
    std::string suffix;
    for (int i = 0; i < 12; ++i, value >>= 4) suffix += kDigits[value & 0xF];
    return suffix;
}

}  // namespace

CoreResult<ReplacingFile> ReplacingFile::create(const std::filesystem::path& destination,
                                                mode_t mode) {
    auto target = write_target(destination);
    const auto folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto temporary = folder / (".lekta-" + random_suffix() + ".part");
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return ReplacingFile(std::move(target), std::move(temporary), fd);
        if (errno != EEXIST) return std::unexpected(CoreError::io(errno));
    }
    return std::unexpected(CoreError::io(EEXIST));
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      committed_(std::exchange(other.committed_, true)) {}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temporary_.c_str());
}

CoreResult<void> ReplacingFile::write(std::string_view bytes) {
    if (fd_ < 0) return std::unexpected(CoreError::io(EBADF));
    return write_all(fd_, bytes);
}

CoreResult<void> ReplacingFile::append_file(const std::filesystem::path& source) {
    if (fd_ < 0) return std::unexpected(CoreError::io(EBADF));
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::unexpected(CoreError::io(errno));
    std::array<char, 1 << 16> buffer;
    CoreResult<void> result;
    while (result) {
        const auto got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            result = std::unexpected(CoreError::io(errno));
        } else if (got == 0) {
            break;
        } else {
            result = write_all(fd_, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        }
    }
    ::close(in);
    return result;
}

CoreResult<void> ReplacingFile::set_permissions(mode_t mode) {
    if (fd_ < 0) return std::unexpected(CoreError::io(EBADF));
    if (::fchmod(fd_, mode & 07777) != 0) return std::unexpected(CoreError::io(errno));
    return {};
}

CoreResult<void> ReplacingFile::close() {
    if (fd_ < 0) return {};
    const int fd = std::exchange(fd_, -1);
    // On disk before it can be renamed over a file that was already there.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(CoreError::io(error));
    }
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(CoreError::io(errno));
    return {};
}

CoreResult<void> ReplacingFile::commit() {
    if (auto closed = close(); !closed) return closed;
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0)
        return std::unexpected(CoreError::io(errno));
    committed_ = true;
    return {};
}

CoreResult<std::string> read_file_bytes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(CoreError::io(errno));
    std::string content;
    std::array<char, 1 << 16> buffer;
    while (true) {
        const auto got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return std::unexpected(CoreError::io(error));
        }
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
    auto file = ReplacingFile::create(destination, 0600);
    if (!file) return std::unexpected(std::move(file.error()));
    if (auto copied = file->append_file(source); !copied) return copied;
    if (auto permitted = file->set_permissions(st.st_mode); !permitted) return permitted;
    return file->commit();
}

}  // namespace lekta
