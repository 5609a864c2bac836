#pragma once

// Which local book files and covers the account still lacks, in the order they go up, and how
// many of them are too large to go up at all.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/library.hpp"

namespace lekta::app {

struct PlannedUpload {
    std::string sha256;
    std::filesystem::path path;  // library-relative paths joined to the folder
    std::uint64_t size = 0;      // as the file system gave it when planning
};

struct TransferPlan {
    // Smallest first, equal sizes by SHA-256; one entry per SHA-256.
    std::vector<PlannedUpload> uploads;
    // Distinct SHA-256 values the account lacks that are larger than the account takes.
    std::uint64_t oversized = 0;
};

// Reads the journal and the library under the caller's lock; writes nothing. A live book item's
// candidates are its files ("f:{sha256}") that are stored here and its cover, when the item's
// "cover" names the SHA-256 of the cover file that this library holds for the book; a
// candidate whose "u:{sha256}" is true, whose name is not 64 lower-case hexadecimal digits or
// whose file is gone is left out.
CoreResult<TransferPlan> plan_transfers(Library& library);

}  // namespace lekta::app
