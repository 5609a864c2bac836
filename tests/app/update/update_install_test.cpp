/*
 * Checks the two calls behind a self-update on disk: replace_appimage, which swaps an AppImage for
 * new bytes, and appimage_dir_writable, which tells whether the file named by APPIMAGE can be
 * swapped at all. Each test builds its own small folder with real files, modes and links, and
 * looks at the folder afterwards through others_in where stray files would matter. /proc serves as
 * the place where no file can be created.
 */
#include "app/update/update_install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "run_tool.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::write_whole_file;

// The span borrows the string's bytes without copying. In a call such as bytes_of("new") the
// temporary string lives until the whole expression ends, which covers the call that uses the
// span, but such a span must not be stored.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Names in the folder other than the given ones.
std::vector<std::string> others_in(const fs::path& folder, std::initializer_list<std::string> known) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // A known name that is absent from the folder is not reported, so an empty result proves
        // only that nothing extra is there.
        if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
    }
    return names;
}

TEST(UpdateInstall, ReplacesTheFileKeepingItsModeAndLeavingNothingBehind) {
    TempFolder folder;
    const fs::path appimage = folder / "Lekta.AppImage";
    write_whole_file(appimage, "#!/bin/sh\necho old\n");
    // 0751 is an unusual mode on purpose: a replacement created with a common default such as 0644
    // or 0755 would be caught by the comparison below.
    ASSERT_EQ(::chmod(appimage.c_str(), 0751), 0);
    struct stat before {};
    ASSERT_EQ(::stat(appimage.c_str(), &before), 0);

    const std::string package = "#!/bin/sh\necho new\n";
    const auto replaced = replace_appimage(appimage, bytes_of(package));
    ASSERT_TRUE(replaced) << replaced.error();

    struct stat after {};
    ASSERT_EQ(::stat(appimage.c_str(), &after), 0);
    // The mask drops the file type bits of st_mode and keeps the permission, setuid, setgid and
    // sticky bits.
    EXPECT_EQ(after.st_mode & 07777, 0751u);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file, renamed into place; the old one untouched
    EXPECT_EQ(read_whole_file(appimage), package);
    EXPECT_EQ(testing::run_tool(testing::shell_quote(appimage.string())), "new\n");
    EXPECT_TRUE(others_in(folder.path(), {"Lekta.AppImage"}).empty());
}

TEST(UpdateInstall, ReplacesTheRealFileBehindALink) {
    TempFolder folder;
    fs::create_directory(folder / "apps");
    write_whole_file(folder / "apps" / "Lekta-1.6.0.AppImage", "old");
    // The link target is relative to the folder of the link, not to the working folder.
    fs::create_symlink("apps/Lekta-1.6.0.AppImage", folder / "Lekta.AppImage");
    ASSERT_TRUE(replace_appimage(folder / "Lekta.AppImage", bytes_of("new")));
    // Renaming the new file onto the link itself would turn the link into a plain file and leave
    // the old bytes in apps.
    EXPECT_TRUE(fs::is_symlink(folder / "Lekta.AppImage"));
    EXPECT_EQ(read_whole_file(folder / "apps" / "Lekta-1.6.0.AppImage"), "new");
}

TEST(UpdateInstall, AFailureLeavesTheOldFile) {
    TempFolder folder;
    // Missing, a folder, and a file in a place where no file can be created.
    EXPECT_EQ(replace_appimage(folder / "missing", bytes_of("x")).error(),
              "could not find the AppImage " + (folder / "missing").string() + ": No such file or directory (os error 2)");
    fs::create_directory(folder / "dir");
    EXPECT_EQ(replace_appimage(folder / "dir", bytes_of("x")).error(),
              "the AppImage " + (folder / "dir").string() + " is not a file");
    // /proc refuses new files even to root, so this case also holds where the tests run as root.
    const std::string before = read_whole_file("/proc/version");
    const auto refused = replace_appimage("/proc/version", bytes_of("x"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("could not create a file in /proc: ")) << refused.error();
    EXPECT_EQ(read_whole_file("/proc/version"), before);
}

TEST(UpdateInstall, TellsWhetherTheAppImageCanReplaceItself) {
    TempFolder folder;
    write_whole_file(folder / "Lekta.AppImage", "app");
    fs::create_directory(folder / "Lekta.dir");
    fs::create_symlink("Lekta.AppImage", folder / "link.AppImage");
    fs::create_symlink("nowhere", folder / "dangling.AppImage");
    const struct {
        std::optional<std::string> appimage;
        bool writable;
    } cases[] = {
        {std::nullopt, false},
        {"", false},
        {(folder / "Lekta.AppImage").string(), true},
        {(folder / "link.AppImage").string(), true},
        {(folder / "Lekta.dir").string(), false},       // a folder
        {(folder / "missing.AppImage").string(), false},
        {(folder / "dangling.AppImage").string(), false},
        {"/proc/version", false},                       // a file in a folder where nothing can be created
        {"/", false},                                    // no folder to probe
    };
    for (const auto& [appimage, writable] : cases) {
        SCOPED_TRACE(appimage.value_or("(unset)"));
        ScopedEnv env;
        env.set("APPIMAGE", appimage);
        EXPECT_EQ(appimage_dir_writable(), writable);
        // Asking must leave no probe file behind, whatever the answer. Comparing with an empty
        // list, rather than calling empty(), makes a failure print the stray names.
        EXPECT_EQ(others_in(folder.path(), {"Lekta.AppImage", "Lekta.dir", "link.AppImage", "dangling.AppImage"}),
                  std::vector<std::string>{});
    }
}

TEST(UpdateInstall, ProbesTheWorkingFolderForABareName) {
    TempFolder folder;
    write_whole_file(folder / "Lekta.AppImage", "app");
    // The working folder belongs to the whole process, so it is put back before the test ends. The
    // checks in between are EXPECT, not ASSERT, because an early return would skip that step.
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path());
    ScopedEnv env;
    env.set("APPIMAGE", "Lekta.AppImage");
    EXPECT_TRUE(appimage_dir_writable());
    // The folder is still writable here; the answer is no because there is no such file to
    // replace.
    env.set("APPIMAGE", "Other.AppImage");
    EXPECT_FALSE(appimage_dir_writable());
    fs::current_path(previous);
    EXPECT_EQ(others_in(folder.path(), {"Lekta.AppImage"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace lekta::app
