#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/desktop/calibre_debug.hpp"
#include "app/shell/library_dir.hpp"
#include "app/desktop/open_with_desktop.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

using lekta::testing::ScopedEnv;
using lekta::testing::TempFolder;
namespace fs = std::filesystem;

// Runs the body with the current folder switched to `folder`.
template <typename Body>
void in_folder(const fs::path& folder, Body body) {
    fs::path old = fs::current_path();
    fs::current_path(folder);
    body();
    fs::current_path(old);
}

TEST(LibraryDir, ResolvesFromTheEnvironment) {
    TempFolder tmp;
    const std::string home = (tmp / "home").string();
    fs::create_directories(home);
    struct Case {
        const char* name;
        std::optional<std::string> library, home_value, xdg;
        fs::path expected;
    } cases[] = {
        {"library wins", tmp.path().string() + "/lib", home, "/nowhere", tmp / "lib"},
        {"empty library is unset", "", home, std::nullopt, fs::path(home) / ".local/share/lekta"},
        {"relative library stays relative", "rel/lib", home, std::nullopt, "rel/lib"},
        {"absolute data home", std::nullopt, home, tmp.path().string() + "/data", tmp / "data/lekta"},
        {"relative data home ignored", std::nullopt, home, "data", fs::path(home) / ".local/share/lekta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env;
        env.set("LEKTA_LIBRARY", c.library);
        env.set("HOME", c.home_value);
        env.set("XDG_DATA_HOME", c.xdg);
        in_folder(tmp.path(), [&] {
            fs::path folder = library_dir();
            EXPECT_EQ(folder, c.expected);
            EXPECT_TRUE(fs::is_directory(folder));
        });
    }
}

TEST(LibraryDir, ReturnsThePathEvenWhenItCannotBeCreated) {
    TempFolder tmp;
    std::ofstream(tmp / "file") << "x";
    ScopedEnv env;
    env.set("LEKTA_LIBRARY", (tmp / "file/lib").string());
    EXPECT_EQ(library_dir(), tmp / "file/lib");
    EXPECT_FALSE(fs::exists(tmp / "file/lib"));
}

TEST(CalibreDebug, ConfiguredPathIsTheOnlyCandidate) {
    TempFolder tmp;
    fs::create_directories(tmp / "bin");
    std::ofstream(tmp / "bin/calibre-debug") << "#!/bin/sh\n";
    ScopedEnv env;
    env.set("PATH", (tmp / "bin").string());
    env.set("HOME", tmp.path().string());

    env.set("LEKTA_CALIBRE_DEBUG", (tmp / "missing").string());
    EXPECT_EQ(find_calibre_debug(), std::nullopt) << "a missing configured file is not replaced";
    env.set("LEKTA_CALIBRE_DEBUG", (tmp / "bin").string());
    EXPECT_EQ(find_calibre_debug(), std::nullopt) << "a folder is not a program";
    env.set("LEKTA_CALIBRE_DEBUG", (tmp / "bin/calibre-debug").string());
    EXPECT_EQ(find_calibre_debug(), tmp / "bin/calibre-debug");
}

TEST(CalibreDebug, InstallPlacesComeBeforePathAndEmptyEntryIsTheCurrentFolder) {
    TempFolder tmp;
    std::ofstream(tmp / "calibre-debug") << "#!/bin/sh\n";
    ScopedEnv env;
    env.set("LEKTA_CALIBRE_DEBUG", std::nullopt);
    env.set("HOME", tmp.path().string());
    env.set("PATH", "/nonexistent:");
    fs::path expected = "./calibre-debug";
    if (fs::exists("/opt/calibre/calibre-debug")) expected = "/opt/calibre/calibre-debug";
    else if (fs::exists("/usr/bin/calibre-debug")) expected = "/usr/bin/calibre-debug";
    in_folder(tmp.path(), [&] { EXPECT_EQ(find_calibre_debug(), expected); });
}

TEST(OpenWithDesktop, StartsTheProgramFromPathOrReportsTheSystemText) {
    TempFolder tmp;
    fs::create_directories(tmp / "bin");
    const fs::path marker = tmp / "opened";
    {
        std::ofstream script(tmp / "bin/xdg-open");
        script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << marker.string() << "'\n";
    }
    fs::permissions(tmp / "bin/xdg-open", fs::perms::owner_all);
    ScopedEnv env;
    env.set("PATH", (tmp / "bin").string());
    ASSERT_TRUE(open_with_desktop("https://example.org/a b").has_value());
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) usleep(10'000);
    std::ifstream in(marker);
    std::string seen((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(seen, "https://example.org/a b");

    env.set("PATH", (tmp / "empty").string());
    auto missing = open_with_desktop("https://example.org");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lekta::app
