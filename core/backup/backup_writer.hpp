#pragma once

// Writing a planned backup into its archive: each book file and cover copied and checked on
// the way, the manifest last, the finished file read back, then renamed into place. The
// library is not locked meanwhile; what cannot be copied becomes a problem of its book.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backup/backup_plan.hpp"
#include "core/books/zip_writer.hpp"

namespace lekta {

struct BackupReport {
    std::uint64_t books = 0;  // books with at least one file in the archive
    std::uint64_t bytes = 0;  // size of the finished archive
    std::vector<std::string> problems;
};

// Called before each entry (done = entries attempted before it) and once more with done =
// total when the archive has been read back.
using BackupProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

CoreResult<BackupReport> write_backup_archive(BackupPlan plan, const std::filesystem::path& dest,
                                              const BackupProgress& progress, Zip64Thresholds thresholds = {});

// The entries' modification time from the manifest's "created": its six runs of digits as
// year, month, day, hour, minute, second (a run above 65,535 is skipped; the last five keep
// their low 8 bits); a valid date from 1980 to 2107 with the second up to 60 (stored as at
// most 58), else 1980-01-01 00:00:00.
DosDateTime backup_dos_time(std::string_view created);

}  // namespace lekta
