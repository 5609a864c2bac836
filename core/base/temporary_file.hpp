#pragma once

// Files that are written under a temporary name, ".lekta-<random>.part", in the folder where
// they will be published, and get their final name only once they are complete and on disk.
// The writer holds an advisory lock (flock) on the file while it is open, so a sweep can tell
// a file that a running process is still writing from one that a stopped process left.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/file_descriptor.hpp"

namespace lekta {

// A new temporary file, open for reading and writing. One that is never published is removed
// when this value goes.
class TemporaryFile {
public:
    // Creates the file in the folder with these permission bits, less the process umask.
    static CoreResult<TemporaryFile> create(const std::filesystem::path& folder, mode_t mode = 0666);

    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    TemporaryFile(const TemporaryFile&) = delete;
    ~TemporaryFile();

    const std::filesystem::path& path() const { return path_; }
    // The open descriptor; -1 after close().
    int fd() const { return fd_.get(); }

    CoreResult<void> write(std::string_view bytes);
    // Asks the system to start writing the content to disk and returns at once: the flushes
    // of several files started so are then waited for together.
    void start_flush();
    // Flushes the content to disk.
    CoreResult<void> flush();
    // Flushes the content to disk and closes the descriptor (which ends the lock); the file
    // may then be rewritten by path.
    CoreResult<void> close();
    // Flushes the content to disk, renames the file over the destination and closes it, then
    // flushes the destination's folder so that the new name survives a power cut.
    CoreResult<void> replace(const std::filesystem::path& destination);
    // Renames the file, whose content flush() put on disk, over the destination and closes
    // it, without flushing the destination's folder: the caller does that (sync_folder) before
    // anything relies on the new name, once for all files renamed into the same folder.
    CoreResult<void> rename_flushed(const std::filesystem::path& destination);
    // As replace, but never over an existing file: false, with nothing changed, when the
    // destination exists.
    CoreResult<bool> publish_new(const std::filesystem::path& destination);

private:
    TemporaryFile(std::filesystem::path path, FileDescriptor fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    std::filesystem::path path_;
    FileDescriptor fd_;
    bool published_ = false;
};

// Whether a file name is one that TemporaryFile gives.
bool is_temporary_file_name(std::string_view name);

// Flushes a folder's entries (names just made, renamed or removed) to disk. Io on failure.
CoreResult<void> sync_folder(const std::filesystem::path& folder);

// Removes the temporary file at this path when it was last written before `before` and no
// process holds it locked; whether it went.
bool remove_stale_temporary_file(const std::filesystem::path& path, std::filesystem::file_time_type before);

// Removes the temporary files directly in the folder that were last written before `before`
// and that no process holds locked; gives how many went. A folder that cannot be listed
// counts as empty.
std::size_t remove_stale_temporary_files(const std::filesystem::path& folder,
                                         std::filesystem::file_time_type before);

}  // namespace lekta
