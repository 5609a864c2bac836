/*
 * Builds a temporary folder holding a folder, a file and several symbolic links, and checks what
 * for_each_entry and for_each_entry_name report about it. Whether an entry is a folder is checked
 * twice, once from the listing and once with the type withheld, since both ways must agree.
 */
#include "core/base/folder_entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ranges>
#include <set>
#include <string>

#include "temp_folder.hpp"

namespace lekta {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Whether each entry of a folder is a folder itself, as the listing tells and, for file systems
// whose listing does not, as the entry's status does.
TEST(FolderEntries, AnEntryIsAFolderOnlyWhenItIsOneItself) {
    TempFolder folder;
    fs::create_directory(folder / "folder");
    std::ofstream(folder / "file") << "x";
    fs::create_directory_symlink(folder / "folder", folder / "link to folder");
    fs::create_symlink(folder / "file", folder / "link to file");
    fs::create_symlink(folder / "gone", folder / "dangling link");
    // A link is not a folder even when it points to one, so code that walks down into folders by
    // this answer does not follow links.
    const std::map<std::string, bool> expected{
        {"folder", true}, {"file", false}, {"link to folder", false}, {"link to file", false}, {"dangling link", false},
    };

    std::map<std::string, bool> listed;
    ASSERT_TRUE(for_each_entry(folder.path(), [&](const FolderEntry& entry) {
        listed[std::string(entry.name())] = entry.is_folder();
    }));
    EXPECT_EQ(listed, expected);
    std::set<std::string> names;
    ASSERT_TRUE(for_each_entry_name(folder.path(), [&](std::string_view name) { names.emplace(name); }));
    // The set has to match exactly, so "." and ".." must be left out of the listing.
    EXPECT_EQ(names, std::set<std::string>(std::views::keys(expected).begin(), std::views::keys(expected).end()));

    const int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // DT_UNKNOWN stands for a file system that does not tell the type, which forces a status
    // lookup of the name relative to fd. The descriptor must therefore stay open until the last
    // is_folder call.
    for (const auto& [name, is_folder] : expected)
        EXPECT_EQ(FolderEntry(fd, name, DT_UNKNOWN).is_folder(), is_folder) << name;
    // A name that cannot be looked up counts as no folder and raises no error.
    EXPECT_FALSE(FolderEntry(fd, "missing", DT_UNKNOWN).is_folder());
    ::close(fd);
}

TEST(FolderEntries, AFolderThatCannotBeOpenedIsAnError) {
    TempFolder folder;
    std::ofstream(folder / "file") << "x";
    // One path does not exist and the other names a plain file; both must be told apart from an
    // empty folder, which would succeed without calling the function.
    for (const auto& path : {folder / "missing", folder / "file"}) {
        EXPECT_FALSE(for_each_entry(path, [](const FolderEntry&) {})) << path;
        EXPECT_FALSE(for_each_entry_name(path, [](std::string_view) {})) << path;
    }
}

}  // namespace
}  // namespace lekta
