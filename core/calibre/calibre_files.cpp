#include "core/calibre/calibre_files.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>

#include "core/base/unicode.hpp"

namespace lekta {

namespace {

constexpr std::array<std::string_view, 8> kRanked = {"epub", "azw3", "mobi", "azw", "pdf", "cbz", "cbr", "txt"};
constexpr int kUnranked = static_cast<int>(kRanked.size());

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

int calibre_file_rank(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return kUnranked;
    const auto extension = file_name.substr(dot + 1);
    if (extension.empty() || !is_valid_utf8(extension)) return kUnranked;
    const std::string lowered = ascii_lower(extension);
    const auto found = std::ranges::find(kRanked, lowered);
    return found == kRanked.end() ? kUnranked : static_cast<int>(found - kRanked.begin());
}

CoreResult<std::vector<std::filesystem::path>> list_calibre_book_files(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::vector<std::filesystem::path>{};

    std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
    if (!dir) return std::unexpected(CoreError::io(errno));
    struct Entry {
        int rank;
        std::string name;
    };
    std::vector<Entry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) return std::unexpected(CoreError::io(errno));
            break;
        }
        std::string name = entry->d_name;
        const int rank = calibre_file_rank(name);
        if (rank != kUnranked) entries.push_back({rank, std::move(name)});
    }
    // All names share the folder, so comparing names bytewise compares the paths.
    std::ranges::sort(entries, [](const Entry& a, const Entry& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.name < b.name;
    });
    std::vector<std::filesystem::path> files;
    files.reserve(entries.size());
    for (const auto& entry : entries) files.push_back(folder / entry.name);
    return files;
}

}  // namespace lekta
