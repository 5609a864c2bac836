#include "core/sync/pre_sync_copy.hpp"

#include <sys/stat.h>


namespace lekta {

CoreResult<void> snapshot_before_sync(Library& library) {
    if (!library.folder) return {};
    const std::filesystem::path target = *library.folder / kPreSyncCopyName;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) return {};
    // The path's own bytes, bound as text: SQLite hands them to the file system unchanged, so a
    // folder name that is not UTF-8 still names the right place.
    auto copied = library.connection.execute("VACUUM INTO ?1", target.native());
    if (!copied) return std::unexpected(std::move(copied.error()));
    return {};
}

}  // namespace lekta
