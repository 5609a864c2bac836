#pragma once

// Guards and names for copies of books that leave the library: an export refuses to write
// into the library folder or onto the book's own file, and exported files are named after
// the book's title and first author.

#include "core/base/error.hpp"
#include "core/db/records.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lekta {

inline constexpr std::string_view kChooseFileNameText = "Choose a file name to save to";
inline constexpr std::string_view kFolderInLibraryText =
    "That folder belongs to Lekta's library. Choose another one";
inline constexpr std::string_view kFileInLibraryText =
    "That file belongs to Lekta's library. Choose another place";
inline constexpr std::string_view kFileItselfText =
    "That is the file itself. Choose another place or name";
inline constexpr std::string_view kNotAFileText = "That is not a file. Choose another place or name";

// Writes one file of the book to the destination the user chose, as write_epub_copy does,
// after refusing destinations in the library folder, the book's own file and anything already
// there that is not a regular file (a folder, a device, a pipe, a socket, a link to one of
// these or a dangling link): the copy replaces what it is written onto. Gives the copy's note,
// if any.
CoreResult<std::optional<std::string>> export_book_to(const Book& book, const BookFile& file,
                                                      const std::filesystem::path& destination,
                                                      const std::filesystem::path& library_dir);

// Invalid when the folder is the library folder or lies below it (compared as canonical
// paths); Io when the folder cannot be resolved. A library folder that cannot be resolved
// passes.
CoreResult<void> check_folder_outside_library(const std::filesystem::path& folder,
                                              const std::filesystem::path& library_dir);

// "{title} - {first author}", or the title alone, made safe as a part of a file name.
std::string book_file_stem(const Book& book);

// The path without its last component, taken lexically: "" for a bare name, nothing for an
// empty path or the root alone.
std::optional<std::string> lexical_parent(std::string_view path);

// Whether a canonical path is the canonical folder or lies below it, component by component.
bool path_is_inside(std::string_view path, std::string_view folder);

}  // namespace lekta
