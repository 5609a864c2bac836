#include "core/base/folder_entries.hpp"

#include <dirent.h>

#include <cerrno>
#include <memory>

namespace lekta {

namespace {

struct CloseFolder {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

CoreResult<void> for_each_entry_name(const std::filesystem::path& folder,
                                     const std::function<void(std::string_view name)>& visit) {
    std::unique_ptr<DIR, CloseFolder> dir(::opendir(folder.c_str()));
    if (!dir) return std::unexpected(CoreError::io(errno));
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) return std::unexpected(CoreError::io(errno));
            return {};
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        visit(name);
    }
}

}  // namespace lekta
