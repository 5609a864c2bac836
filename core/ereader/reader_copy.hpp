#pragma once

// Copying books onto a mounted e-reader: one file per book, the one e-readers open best, with
// the user's edits in an EPUB, into the reader's folder "Books" under a readable name. A copy
// that is already there byte for byte is not written again.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/records.hpp"

namespace lekta {

struct CopyReport {
    std::uint64_t copied = 0;
    std::uint64_t already = 0;
    std::vector<std::string> warnings;  // books left out and notes of the copies, in book order
};

// Finds the drive again in the mount table, prepares each book's copy in a private work folder
// ("lekta-reader-{uuid}" in the system's temporary folder, removed at the end), and writes it
// to "Books/{title} - {author}.{ext}" through a ".lekta-{uuid}.part" file that is flushed to
// the device before it takes the name. A full reader ends the loop with a warning; a reader
// that is gone fails with "The e-reader is no longer connected"; any other failure with
// "io error: {}".
std::expected<CopyReport, std::string> copy_files_to_reader(const std::vector<Book>& books, std::string_view drive,
                                                            const std::filesystem::path& mount_table);

}  // namespace lekta
