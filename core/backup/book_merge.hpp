#pragma once

// Bringing one backed-up book into the library: matched by uuid (following sync merges) or by
// a file the library already holds, or added; missing files put in place from the backup and
// verified; the record completed without overwriting what the library has; the cover given
// back when the book has none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backup/backup_reader.hpp"
#include "core/db/library.hpp"
#include "core/sync/sync_store.hpp"

namespace lekta {

inline constexpr std::string_view kDamagedHereText = "the backup is damaged here";
inline constexpr std::string_view kDamagedInBackupText = "its file in the backup is damaged";

struct MergedBook {
    std::int64_t id = 0;
    bool added = false;  // a new book rather than one the library had
};

// One book of the manifest. Problems of single files and of the cover are appended; a failure
// of the whole book is the error (an Io error with ENOSPC means the disk is full).
CoreResult<MergedBook> merge_backed_up_book(Library& library, const OpenedBackup& backup, const SyncStore& store,
                                            const SavedBook& book, std::vector<std::string>& problems);

// Copies one file out of the backup to its destination (a stored path): staged in the
// downloads folder, hashed on the way, compared, flushed, then renamed into place.
CoreResult<void> place_backup_file(Library& library, const OpenedBackup& backup, const SavedFile& file,
                                   std::string_view destination);

// The library's metadata completed from the backup's: lists taken whole when the library's is
// empty, texts when the library has none, series and index together; the title never.
void fill_missing_metadata(Metadata& library, const Metadata& backup);

// The lower-case hyphenated form of a uuid written as 32 hex digits, hyphenated, in braces, or
// after "urn:uuid:" in any case; none for anything else.
std::optional<std::string> parse_backup_uuid(std::string_view text);

}  // namespace lekta
