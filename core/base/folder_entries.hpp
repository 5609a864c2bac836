#pragma once

// Walking a folder's entries by name alone. A walk over std::filesystem builds and splits a
// path for every entry, which on a folder of tens of thousands of covers costs more than
// everything else a start does.

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/base/error.hpp"

namespace lekta {

// One entry met on a walk, valid while the visit runs.
class FolderEntry {
public:
    // The entry `name` (whose text is followed by a NUL) of the open folder `folder_fd`, of the
    // listing's type `type` (DT_DIR, DT_UNKNOWN, ...).
    FolderEntry(int folder_fd, std::string_view name, unsigned char type)
        : folder_fd_(folder_fd), name_(name), type_(type) {}

    std::string_view name() const { return name_; }
    // Whether the entry is a folder itself (a symbolic link to one is not), as its status tells
    // (false when that cannot be read). The listing tells it on most file systems; only where
    // it does not is the status asked for.
    bool is_folder() const;

private:
    int folder_fd_;
    std::string_view name_;
    unsigned char type_;
};

// Calls `visit` with every entry of `folder` but "." and "..", in the order the file system
// gives them. Io when the folder cannot be opened or read.
CoreResult<void> for_each_entry(const std::filesystem::path& folder,
                                const std::function<void(const FolderEntry& entry)>& visit);

// As for_each_entry, with each entry's name.
CoreResult<void> for_each_entry_name(const std::filesystem::path& folder,
                                     const std::function<void(std::string_view name)>& visit);

}  // namespace lekta
