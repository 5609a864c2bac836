/*
 * Reads a folder through opendir and readdir and hands its entries to a callback. Both public
 * functions share one loop and differ only in what they pass on: an entry that can tell whether it
 * is a folder, or the bare name. The folder is closed when the loop is left, on a read error too.
 */
#include "core/base/folder_entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace lekta {

namespace {

struct CloseFolder {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

template <typename Visit>
CoreResult<void> walk(const std::filesystem::path& folder, const Visit& visit) {
    std::unique_ptr<DIR, CloseFolder> dir(::opendir(folder.c_str()));
    if (!dir) return std::unexpected(CoreError::io(errno));
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) return std::unexpected(CoreError::io(errno));
            return {};
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        visit(dir.get(), entry, name);
    }
}

}  // namespace

bool FolderEntry::is_folder() const {
    if (type_ != DT_UNKNOWN) return type_ == DT_DIR;
    struct stat status {};
    // The lookup is relative to the open folder and needs the NUL after the name, since data()
    // passes no length.
    return ::fstatat(folder_fd_, name_.data(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

CoreResult<void> for_each_entry(const std::filesystem::path& folder,
                                const std::function<void(const FolderEntry& entry)>& visit) {
    return walk(folder, [&visit](DIR* dir, const dirent* entry, std::string_view name) {
        visit(FolderEntry(::dirfd(dir), name, entry->d_type));
    });
}

CoreResult<void> for_each_entry_name(const std::filesystem::path& folder,
                                     const std::function<void(std::string_view name)>& visit) {
    return walk(folder, [&visit](DIR*, const dirent*, std::string_view name) { visit(name); });
}

}  // namespace lekta
