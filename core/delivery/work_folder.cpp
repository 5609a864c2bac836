/*
 * Makes and removes folders for temporary work. Creation goes by the result of mkdir itself rather
 * than by a check beforehand, and removal hangs on a destructor, so it runs on every way out of
 * the owner's scope.
 */
#include "core/delivery/work_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace lekta {

std::filesystem::path system_temp_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) return tmpdir;
    return "/tmp";
}

CoreResult<void> make_private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0) return std::unexpected(CoreError::io(errno));
    return {};
}

CoreResult<void> make_own_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(CoreError::io(errno));
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder fails the S_ISDIR test below.
    if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(CoreError::io(errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(CoreError::io(ENOTDIR));
    if (st.st_uid != ::geteuid()) return std::unexpected(CoreError::io(EACCES));
    return {};
}

RemovedAtEnd::~RemovedAtEnd() {
    // The overload with an error_code reports a failed removal there instead of throwing from the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace lekta
