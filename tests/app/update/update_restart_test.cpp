#include "app/update/update_restart.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(UpdateRestart, ReleasesTheBusNameThenRunsTheAppImageInThisProcess) {
    TempFolder folder;
    const fs::path appimage = folder / "Lekta.AppImage";
    // The new program notes its process id, its arguments and the descriptors it was given.
    write_whole_file(appimage, "#!/bin/sh\necho \"$$ $*\" > \"$(dirname \"$0\")/started\"\n"
                               "ls /proc/self/fd > \"$(dirname \"$0\")/fds\"\n");
    ASSERT_EQ(::chmod(appimage.c_str(), 0755), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("APPIMAGE", appimage.c_str(), 1);
        // A descriptor of the old process that must not reach the new one.
        ::open("/dev/null", O_RDONLY);
        const std::string reason = restart_appimage([&] {
            write_whole_file(folder / "released", fs::exists(folder / "started") ? "after" : "before");
        });
        ::_exit(reason.empty() ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_whole_file(folder / "released"), "before");
    EXPECT_EQ(read_whole_file(folder / "started"), std::to_string(child) + " \n");  // same process, no arguments
    // Standard input, output and error, and the one that ls itself opens.
    EXPECT_EQ(read_whole_file(folder / "fds"), "0\n1\n2\n3\n");
}

TEST(UpdateRestart, SaysWhyTheProgramCannotStart) {
    TempFolder folder;
    write_whole_file(folder / "Lekta.AppImage", "not executable");
    const struct {
        std::optional<std::string> appimage;
        std::string reason;
    } cases[] = {
        {std::nullopt, "Lekta cannot start again: APPIMAGE is not set"},
        {(folder / "missing").string(), "Lekta cannot start again: No such file or directory (os error 2)"},
        {(folder / "Lekta.AppImage").string(), "Lekta cannot start again: Permission denied (os error 13)"},
    };
    for (const auto& [appimage, reason] : cases) {
        ScopedEnv env;
        env.set("APPIMAGE", appimage);
        bool released = false;
        EXPECT_EQ(restart_appimage([&] { released = true; }), reason);
        EXPECT_FALSE(released);  // this instance stays the one
    }
}

}  // namespace
}  // namespace lekta::app
