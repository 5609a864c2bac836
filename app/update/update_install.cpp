/*
 * Finds the AppImage through the environment and swaps its file for a new one. The replacement is
 * written in full to a temporary file beside the real target and put in place by a single rename,
 * so the path names either the old file or the complete new one. A step that fails after the
 * temporary file exists removes it again. A separate probe tells beforehand whether the folder
 * accepts new files.
 */
#include "app/update/update_install.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "core/base/error.hpp"

namespace lekta::app {
namespace {

// Owns one descriptor and closes it at the end of the scope. A negative value, as from a failed
// open, may be stored and is left alone.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, reporting the error that close gives (a late write error, say).
    int close() {
        const int result = ::close(fd_);
        // Cleared even when close fails, so the destructor does not close the same number twice.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::string failure(std::string_view what, const std::filesystem::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + os_error_text(error);
}

std::string fresh_uuid() {
    // A function static, so libsodium is initialised once, before the first random bytes are
    // drawn.
    static const int ready = sodium_init();
    (void)ready;
    std::uint8_t bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // Dashes before these bytes give digit groups of 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

// The folder a path names its last component in: "." for a bare name, none for the root.
std::optional<std::filesystem::path> folder_of(const std::filesystem::path& path) {
    if (!path.has_relative_path()) return std::nullopt;
    std::filesystem::path folder = path.parent_path();
    // For "/a/dir/" the first parent_path gives "/a/dir" and this one "/a".
    if (path.filename().empty()) folder = folder.parent_path();  // "dir/" names dir
    if (folder.empty()) return std::filesystem::path(".");
    return folder;
}

}  // namespace

std::optional<std::filesystem::path> appimage_path() {
    const char* value = std::getenv("APPIMAGE");
    if (!value || !*value) return std::nullopt;
    return std::filesystem::path(value);
}

bool appimage_dir_writable() {
    const auto appimage = appimage_path();
    if (!appimage) return false;
    const auto folder = folder_of(*appimage);
    if (!folder) return false;
    const std::filesystem::path probe = *folder / (".lekta-" + fresh_uuid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const bool created = fd >= 0;
    if (created) {
        ::close(fd);
        ::unlink(probe.c_str());
    }
    struct stat info {};
    if (::stat(appimage->c_str(), &info) != 0) return false;
    return created && S_ISREG(info.st_mode);
}

std::expected<void, std::string> replace_appimage(const std::filesystem::path& appimage,
                                                  std::span<const std::uint8_t> package) {
    // A rename over a symbolic link would replace the link itself, so the real file is found
    // first.
    char* resolved = ::realpath(appimage.c_str(), nullptr);
    if (!resolved) return std::unexpected(failure("could not find the AppImage", appimage, errno));
    const std::filesystem::path target(resolved);
    std::free(resolved);

    struct stat old_info {};
    if (::stat(target.c_str(), &old_info) != 0) return std::unexpected(failure("could not read", target, errno));
    if (!S_ISREG(old_info.st_mode)) return std::unexpected("the AppImage " + target.string() + " is not a file");

    // The new file sits beside the old one, so the rename stays on one file system.
    const std::filesystem::path folder = target.parent_path();
    std::string temporary = (folder / ".lekta-update-XXXXXX").string();
    // mkostemp writes the name it chose into `temporary`, which the later steps use.
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(failure("could not create a file in", folder, errno));
    // The error number comes in as an argument, so it is read before unlink can change errno.
    const auto fail = [&](std::string_view what, int error, const std::filesystem::path& path) {
        ::unlink(temporary.c_str());
        return std::unexpected(failure(what, path, error));
    };

    // One write may take fewer bytes than asked, so each round continues from `written`; an
    // interrupted call is repeated.
    std::size_t written = 0;
    while (written < package.size()) {
        const ssize_t n = ::write(file.get(), package.data() + written, package.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("could not write", errno, temporary);
        }
        written += static_cast<std::size_t>(n);
    }
    // mkostemp gives access to the owner only and no right to execute, so the old bits, 0755 for
    // example, are carried over.
    if (::fchmod(file.get(), old_info.st_mode & 07777) != 0) return fail("could not set the mode of", errno, temporary);
    // Flushed before the rename; otherwise a crash could leave the AppImage's name on a file whose
    // contents never reached the disk.
    if (::fsync(file.get()) != 0) return fail("could not flush", errno, temporary);
    if (file.close() != 0) return fail("could not close", errno, temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail("could not move the update over", errno, target);

    // Make the rename itself durable; the new file is already in place, so a failure here
    // is not worth reporting.
    FileDescriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_fd.get() >= 0) ::fsync(folder_fd.get());
    return {};
}

}  // namespace lekta::app
