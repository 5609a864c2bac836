#pragma once

// Work folders for copies of the user's books on their way out of the library: made in the
// system's temporary folder so that only this user can read them, and removed with all their
// content by the call that made them.

#include <filesystem>

#include "core/base/error.hpp"

namespace lekta {

// The system's temporary folder: TMPDIR when it is set and not empty, else /tmp.
std::filesystem::path system_temp_folder();

// Makes a folder that only this user may enter (mode 0700) by a mkdir that fails when the
// name exists, so a folder or link that someone else put there first is never used. Io on
// failure.
CoreResult<void> make_private_folder(const std::filesystem::path& folder);

// Makes a shared folder of work folders when it is missing (mode 0700), and accepts one that
// exists only when it is a real folder, not a symbolic link, owned by this user: Io "Not a
// directory" or "Permission denied" otherwise.
CoreResult<void> make_own_folder(const std::filesystem::path& folder);

// Removes the folder with all its content when this value goes; errors are ignored.
class RemovedAtEnd {
public:
    explicit RemovedAtEnd(std::filesystem::path folder) : folder_(std::move(folder)) {}
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
    ~RemovedAtEnd();

private:
    std::filesystem::path folder_;
};

}  // namespace lekta
