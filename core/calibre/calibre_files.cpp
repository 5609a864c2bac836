/*
 * Picks the importable files of a folder by extension and orders them. The ranking function serves
 * as both filter and first sort key, so a name it leaves unranked is dropped from the list.
 */
#include "core/calibre/calibre_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/base/folder_entries.hpp"
#include "core/base/unicode.hpp"

namespace lekta {

namespace {

// The position is the rank, so reordering this list changes which file is imported first; its size
// serves as the rank of everything else.
constexpr std::array<std::string_view, 8> kRanked = {"epub", "azw3", "mobi", "azw", "pdf", "cbz", "cbr", "txt"};
constexpr int kUnranked = static_cast<int>(kRanked.size());

}  // namespace

int calibre_file_rank(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    // "a.b.EPUB" ranks 0 by its last dot, while ".epub" and "README" are unranked.
    if (dot == std::string_view::npos || dot == 0) return kUnranked;
    const auto extension = file_name.substr(dot + 1);
    if (extension.empty() || !is_valid_utf8(extension)) return kUnranked;
    const std::string lowered = ascii_lower(extension);
    const auto found = std::ranges::find(kRanked, lowered);
    return found == kRanked.end() ? kUnranked : static_cast<int>(found - kRanked.begin());
}

CoreResult<std::vector<std::filesystem::path>> list_calibre_book_files(const std::filesystem::path& folder) {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder is listed like the folder.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::vector<std::filesystem::path>{};

    struct Entry {
        int rank;
        std::string name;
    };
    std::vector<Entry> entries;
    auto listed = for_each_entry_name(folder, [&entries](std::string_view name) {
        const int rank = calibre_file_rank(name);
        if (rank != kUnranked) entries.push_back({rank, std::string(name)});
    });
    if (!listed) return std::unexpected(std::move(listed.error()));
    // All names share the folder, so comparing names bytewise compares the paths.
    std::ranges::sort(entries, [](const Entry& a, const Entry& b) {
        // Rank outweighs name: "z.epub" comes before "a.pdf", and "B.epub" before "a.epub" since
        // capitals sort first bytewise.
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.name < b.name;
    });
    std::vector<std::filesystem::path> files;
    files.reserve(entries.size());
    for (const auto& entry : entries) files.push_back(folder / entry.name);
    return files;
}

}  // namespace lekta
