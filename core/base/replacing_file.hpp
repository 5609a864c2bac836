#pragma once

// Files that leave the library are written under a temporary name in the destination's
// folder and renamed into place only once they are complete, so a failed copy never
// destroys a file that was already there.

#include "core/base/error.hpp"
#include "core/base/temporary_file.hpp"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace lekta {

// A new file beside its destination. commit() renames it over the destination; a file that
// is never committed is removed when this value goes.
class ReplacingFile {
  public:
    // Creates the temporary file with these permission bits, less the process umask. A
    // destination that is a symbolic link is written where the link points.
    static CoreResult<ReplacingFile> create(const std::filesystem::path& destination,
                                            mode_t mode = 0666);

    ReplacingFile(ReplacingFile&& other) noexcept = default;
    ReplacingFile& operator=(ReplacingFile&&) = delete;

    const std::filesystem::path& temporary_path() const { return file_.path(); }

    CoreResult<void> write(std::string_view bytes);
    // Appends the whole content of the file at this path.
    CoreResult<void> append_file(const std::filesystem::path& source);
    // Gives the file the permission bits of a mode (umask not applied).
    CoreResult<void> set_permissions(mode_t mode);
    // Closes the descriptor; the file may then be rewritten by path (libzip does so).
    CoreResult<void> close();
    // Renames the file over the destination, on disk together with its new name.
    CoreResult<void> commit();

  private:
    ReplacingFile(std::filesystem::path destination, TemporaryFile file)
        : destination_(std::move(destination)), file_(std::move(file)) {}

    std::filesystem::path destination_;
    TemporaryFile file_;
};

// The whole content of a file. Io on failure.
CoreResult<std::string> read_file_bytes(const std::filesystem::path& path);

// Copies a file byte for byte, with its permission bits, over the destination.
CoreResult<void> copy_file_replacing(const std::filesystem::path& source,
                                     const std::filesystem::path& destination);

}  // namespace lekta
