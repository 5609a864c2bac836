/*
 * Checks where a copy of a book may be written, then hands the writing to write_epub_copy. Paths
 * are compared in their resolved form, component by component, so a link that leads into the
 * library is caught as well. Since a destination need not exist yet, its parent folder is checked
 * first, and the destination itself only where it can be resolved. All checks come before the
 * write, because the copy replaces what is there.
 */
#include "core/books/book_export.hpp"

#include "core/books/epub_write.hpp"
#include "core/base/file_names.hpp"
#include "core/base/unicode.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace lekta {

namespace {

// The path as the operating system resolves it: absolute, links followed, no "." or "..".
// The path must exist.
CoreResult<std::string> canonical_path(const std::filesystem::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    // errno is read at once, before another call can change it.
    if (!resolved) return std::unexpected(CoreError::io(errno));
    std::string result(resolved);
    ::free(resolved);
    return result;
}

}  // namespace

// Works on the text alone, so the path need not exist. "/lib/x.epub" gives "/lib", "/x.epub" gives
// "/" and "x.epub" gives "". realpath does not resolve "", so a destination for export_book_to has
// to name a folder.
std::optional<std::string> lexical_parent(std::string_view path) {
    const auto components = path_components(path);
    if (components.empty() || (components.size() == 1 && components.front() == "/"))
        return std::nullopt;
    std::string parent;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        if (!parent.empty() && parent != "/") parent += '/';
        parent += components[i];
    }
    return parent;
}

bool path_is_inside(std::string_view path, std::string_view folder) {
    const auto path_parts = path_components(path);
    const auto folder_parts = path_components(folder);
    // The size test must come first, since std::equal reads as many components from path_parts as
    // the folder has. Comparing components keeps "/lib/books2" out of "/lib/books", which a
    // comparison of prefixes would not.
    return folder_parts.size() <= path_parts.size() &&
           std::equal(folder_parts.begin(), folder_parts.end(), path_parts.begin());
}

CoreResult<void> check_folder_outside_library(const std::filesystem::path& folder,
                                              const std::filesystem::path& library_dir) {
    const auto resolved = canonical_path(folder);
    if (!resolved) return std::unexpected(resolved.error());
    const auto library = canonical_path(library_dir);
    if (library && path_is_inside(*resolved, *library)) {
        return std::unexpected(CoreError::invalid(std::string(kFolderInLibraryText)));
    }
    return {};
}

CoreResult<std::optional<std::string>> export_book_to(const Book& book, const BookFile& file,
                                                      const std::filesystem::path& destination,
                                                      const std::filesystem::path& library_dir) {
    const auto parent = lexical_parent(destination.native());
    if (!parent) return std::unexpected(CoreError::invalid(std::string(kChooseFileNameText)));
    if (auto outside = check_folder_outside_library(*parent, library_dir); !outside) {
        return std::unexpected(outside.error());
    }
    const auto book_file = canonical_path(file.path);
    if (!book_file) return std::unexpected(book_file.error());
    // A destination that does not exist yet cannot be resolved and passes both checks.
    const auto resolved_destination = canonical_path(destination);
    // The folder check does not cover a destination that is itself a link: it may stand outside
    // the library and still lead to a file in it, or to the book's own file.
    if (resolved_destination) {
        const auto library = canonical_path(library_dir);
        if (library && path_is_inside(*resolved_destination, *library)) {
            return std::unexpected(CoreError::invalid(std::string(kFileInLibraryText)));
        }
        if (*resolved_destination == *book_file) {
            return std::unexpected(CoreError::invalid(std::string(kFileItselfText)));
        }
    }
    // The copy is renamed over what is there: only a regular file (or a link to one) may be.
    struct stat entry {};
    // lstat sees the link itself, so a dangling link counts as something that is there and is
    // refused when stat fails on it; with stat alone it would look like a free name.
    if (::lstat(destination.c_str(), &entry) == 0) {
        struct stat target {};
        const bool regular = S_ISLNK(entry.st_mode) ? ::stat(destination.c_str(), &target) == 0 && S_ISREG(target.st_mode)
                                                    : S_ISREG(entry.st_mode);
        if (!regular) return std::unexpected(CoreError::invalid(std::string(kNotAFileText)));
    }
    return write_epub_copy(book, file, destination);
}

std::string book_file_stem(const Book& book) {
    std::string stem = book.metadata.title;
    // Only the first author is used, and the joined text is cleaned as a whole: "Emma" by "Jane
    // Austen" is passed on as "Emma - Jane Austen".
    if (!book.metadata.authors.empty()) stem += " - " + book.metadata.authors.front();
    return clean_file_name_part(stem);
}

}  // namespace lekta
