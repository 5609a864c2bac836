/*
 * Opens a path only if it leads to a regular file, and reads an open descriptor to its end in
 * fixed-size pieces. Each piece goes to the digest, then to the optional copy, then into the size,
 * so all three describe the same bytes. The caller owns the source descriptor; stream_content()
 * neither rewinds nor closes it.
 */
#include "core/base/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "core/base/sha256.hpp"
#include "core/base/unicode.hpp"

namespace lekta {

namespace {

constexpr std::size_t kBufferBytes = 1 << 20;

std::string_view kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}

}  // namespace

CoreResult<FileDescriptor> open_regular_file(const std::filesystem::path& path) {
    // O_NOCTTY keeps a terminal named by the path from becoming the process's controlling
    // terminal.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.is_open()) return std::unexpected(CoreError::io(errno));
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the file later read
    // even if the path is renamed over in between.
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(CoreError::io(errno));
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(CoreError::invalid("'" + path_text(path.native()) + "' is " +
                                                  std::string(kind_of(st.st_mode)) + ", not a file"));
    }
    // Reads of a regular file never wait anyway; the flag is dropped so that nothing later
    // sees a short read for it.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(CoreError::io(errno));
    return fd;
}

CoreResult<StreamedContent> stream_content(int source, TemporaryFile* copy) {
    // One mebibyte is too much to put on a thread's stack, and the buffer needs no zeroing because
    // only the `got` bytes just read are used.
    const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    Sha256 digest;
    StreamedContent content;
    for (;;) {
        const auto got = ::read(source, buffer.get(), kBufferBytes);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(CoreError::io(errno));
        }
        if (got == 0) break;
        const std::string_view bytes(buffer.get(), static_cast<std::size_t>(got));
        digest.update(bytes);
        if (copy) {
            if (auto written = copy->write(bytes); !written) return std::unexpected(std::move(written.error()));
        }
        content.size += bytes.size();
    }
    content.sha256 = digest.hex_digest();
    return content;
}

}  // namespace lekta
