#pragma once

// The files that go to a Kindle: one EPUB, PDF or TXT copy per book, named after its title,
// written into a work folder of one delivery, and one line for each book that cannot go.

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/records.hpp"

namespace lekta {

// The shared folder of the Kindle work folders, in the system's temporary folder.
inline constexpr std::string_view kKindleWorkFolderName = "lekta-send-to-kindle";

struct PickedFiles {
    std::vector<std::filesystem::path> files;  // the copies, in book order
    std::vector<std::string> refusals;         // one line per book that cannot go
    std::vector<std::string> notes;            // copies written without the user's edits
};

// A new work folder's path: "lekta-send-to-kindle/{random uuid}" in the system's temporary
// folder. It is only named here, not made.
std::filesystem::path kindle_work_dir();

// Makes a work folder named by kindle_work_dir: private to this user, and only if the name is
// new, inside a shared folder that must be this user's own (made when missing). Io on failure.
CoreResult<void> make_kindle_work_folder(const std::filesystem::path& folder);

// Makes the work folder with make_kindle_work_folder, then writes each book's copy into it: the EPUB with
// the user's edits, or the PDF, or the TXT, under "{title}.{ext}" made unique within the call.
// Io on the first failure; the caller removes the folder in every case.
CoreResult<PickedFiles> pick_file_to_send(const std::vector<Book>& books, const std::filesystem::path& folder);

}  // namespace lekta
