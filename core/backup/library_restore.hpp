#pragma once

// Merging a whole backup into the open library: its books one by one, then its collections
// and series marks, then its delivery settings. Nothing of the library is removed; a book
// already there is only completed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/db/library.hpp"

namespace lekta {

struct RestoreReport {
    std::uint64_t added = 0;
    std::uint64_t existing = 0;
    std::vector<std::string> problems;
};

// Called before each book (done = books handled before it) and once with done = total.
using RestoreProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Runs with the library locked by the caller for the whole time. The first error ends it: a
// backup that cannot be read (nothing changed yet), the sync records, a full disk, the
// collections and series marks, or a library without a folder; books merged before stay.
// In a library that takes part in sync, its own changes not yet recorded are recorded first,
// stamped `start_stamp` (sync-clock milliseconds), so the restore's books are told apart from
// them.
CoreResult<RestoreReport> restore_library(Library& library, const std::filesystem::path& path,
                                          std::int64_t start_stamp, const RestoreProgress& progress);

}  // namespace lekta
