/*
 * Wraps the system calls on files and descriptors so that callers see neither interrupted calls
 * nor short writes, and get a failure as an Io error with its errno.
 */
#include "core/base/byte_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lekta {

CoreResult<FileSource> FileSource::open(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(CoreError::io(errno));
    return FileSource(fd);
}

FileSource::~FileSource() {
    // A moved-from source holds -1, so only the object that took the descriptor over closes it.
    if (fd_ >= 0) ::close(fd_);
}

CoreResult<std::size_t> FileSource::read(std::span<char> buffer) {
    for (;;) {
        const auto n = ::read(fd_, buffer.data(), buffer.size());
        // A short read is returned as it is; only EINTR repeats the call.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(CoreError::io(errno));
    }
}

CoreResult<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(CoreError::io(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace lekta
