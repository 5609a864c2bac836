/*
 * Checks how the program finds things outside itself: the library folder, the calibre-debug
 * program and the desktop's opener. Each answer depends on process-wide state, so the tests set
 * variables through ScopedEnv and change the current folder through in_folder. The search through
 * fixed install places runs in a forked child with private mounts, which sends its answer back
 * through a pipe. That way the real /opt and /usr/bin can be hidden without touching the machine.
 */
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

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
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::path old = fs::current_path();
    fs::current_path(folder);
    body();
    fs::current_path(old);
}

TEST(LibraryDir, ResolvesFromTheEnvironment) {
    TempFolder tmp;
    const std::string home = (tmp / "home").string();
    fs::create_directories(home);
    // For the three variables nullopt means unset and "" means set but empty; the second case
    // shows that library_dir treats both alike.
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
        // The relative case creates rel/lib below the current folder, so the call has to run
        // inside tmp to keep that folder out of the working tree.
        in_folder(tmp.path(), [&] {
            fs::path folder = library_dir();
            EXPECT_EQ(folder, c.expected);
            EXPECT_TRUE(fs::is_directory(folder));
        });
    }
}

// The failure is not reported by library_dir; the caller gets the path and meets the error when it
// uses the folder.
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
    // PATH holds a usable calibre-debug, so a fallback to the normal search would give an answer
    // where nullopt is expected.
    env.set("PATH", (tmp / "bin").string());
    env.set("HOME", tmp.path().string());

    env.set("LEKTA_CALIBRE_DEBUG", (tmp / "missing").string());
    EXPECT_EQ(find_calibre_debug(), std::nullopt) << "a missing configured file is not replaced";
    env.set("LEKTA_CALIBRE_DEBUG", (tmp / "bin").string());
    EXPECT_EQ(find_calibre_debug(), std::nullopt) << "a folder is not a program";
    env.set("LEKTA_CALIBRE_DEBUG", (tmp / "bin/calibre-debug").string());
    // The file was written without the executable bit, so being a regular file is enough to be
    // accepted.
    EXPECT_EQ(find_calibre_debug(), tmp / "bin/calibre-debug");
}

// Runs find_calibre_debug in a child process with mounts of its own: an empty tmpfs over each
// of `hidden`, then the files `present` made (empty) inside them or anywhere else. Gives the
// answer, "none", or "failed: " and the step that failed.
std::string find_in_private_mounts(const std::vector<fs::path>& hidden, const std::vector<fs::path>& present) {
    // The child's memory is a copy, so a string it computes has to travel back through this pipe.
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "failed: pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        // Never returns: it writes the text and leaves by _exit, which skips the destructors and
        // exit handlers copied from the test process. The failure checks below rely on that to
        // stop at the first failed step.
        auto answer = [&](const std::string& text) {
            [[maybe_unused]] auto written = ::write(pipe_ends[1], text.data(), text.size());
            ::_exit(0);
        };
        if (::unshare(CLONE_NEWNS) != 0) answer("failed: unshare");
        // Many systems share mounts between namespaces by default. Marking the whole tree private
        // first keeps the tmpfs mounts below from spreading to the host.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) answer("failed: private mounts");
        for (const auto& folder : hidden) {
            std::error_code ec;
            // An error here is ignored because the mount that follows fails if the folder is not
            // there.
            fs::create_directories(folder, ec);
            if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, nullptr) != 0) answer("failed: tmpfs " + folder.string());
        }
        for (const auto& file : present) {
            std::error_code ec;
            fs::create_directories(file.parent_path(), ec);
            // Creates the parent folders first, so a present path of
            // /opt/calibre/calibre-debug/inner turns calibre-debug itself into a folder.
            std::ofstream(file) << "#!/bin/sh\n";
        }
        auto found = find_calibre_debug();
        // Files made outside the hidden folders outlive this process: the next case must not see them.
        for (const auto& file : present) {
            std::error_code ec;
            fs::remove(file, ec);
        }
        answer(found ? found->string() : "none");
    }
    ::close(pipe_ends[1]);
    std::string out;
    char buffer[4096];
    // Reads until the end of the pipe, which comes when the child exits. The parent must have
    // closed its own write end by then, or this would wait for ever.
    while (true) {
        const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return out;
}

// Each case offers two or more places, or a lone one, and expects the earliest in the search
// order: the Applications folder under HOME, /opt, /usr/bin, /usr/local/bin, then the PATH entries
// from left to right.
TEST(CalibreDebug, SearchesTheInstallPlacesInOrderThenPath) {
    TempFolder tmp;
    const fs::path home = tmp / "home";
    const fs::path bin = tmp / "bin";
    const fs::path mac_home = home / "Applications/calibre.app/Contents/MacOS/calibre-debug";
    ScopedEnv env;
    env.set("LEKTA_CALIBRE_DEBUG", "");  // empty counts as unset
    env.set("HOME", home.string());
    // Mixes a folder that does not exist, a real one, and the empty entries made by the trailing
    // colons.
    env.set("PATH", "/nonexistent:" + bin.string() + "::");
    // Covered with an empty tmpfs in each case, so a calibre installed on the machine cannot
    // answer in place of the prepared files.
    const std::vector<fs::path> all_fixed{"/opt", "/usr/bin", "/usr/local/bin"};

    struct Case {
        std::vector<fs::path> hidden;
        std::vector<fs::path> present;
        std::string answer;
    };
    const Case cases[] = {
        {all_fixed, {"/opt/calibre/calibre-debug", "/usr/bin/calibre-debug", bin / "calibre-debug"},
         "/opt/calibre/calibre-debug"},
        {all_fixed, {mac_home, "/opt/calibre/calibre-debug"}, mac_home.string()},
        {all_fixed, {"/usr/bin/calibre-debug", "/usr/local/bin/calibre-debug"}, "/usr/bin/calibre-debug"},
        {all_fixed, {"/usr/local/bin/calibre-debug", bin / "calibre-debug"}, "/usr/local/bin/calibre-debug"},
        {all_fixed, {bin / "calibre-debug", tmp / "calibre-debug"}, (bin / "calibre-debug").string()},
        // An empty PATH entry is the current folder, answered as an absolute path.
        {all_fixed, {tmp / "calibre-debug"}, (tmp / "calibre-debug").string()},
        {all_fixed, {"/opt/calibre/calibre-debug/inner"}, "none"},  // a folder is no program
        {all_fixed, {}, "none"},
    };
    // The forked child inherits this current folder, and the cases with an empty PATH entry or a
    // relative path depend on it.
    in_folder(tmp.path(), [&] {
        for (const auto& c : cases)
            EXPECT_EQ(find_in_private_mounts(c.hidden, c.present), c.answer) << ::testing::PrintToString(c.present);
        // Beside the real calibre, /opt still comes first.
        if (fs::exists("/usr/bin/calibre-debug")) {
            EXPECT_EQ(find_in_private_mounts({"/opt"}, {"/opt/calibre/calibre-debug"}), "/opt/calibre/calibre-debug");
            // With only /opt hidden and nothing put into it, the search moves on to the real
            // program.
            EXPECT_EQ(find_in_private_mounts({"/opt"}, {}), "/usr/bin/calibre-debug");
        }
        // A relative configured path is answered absolute.
        env.set("LEKTA_CALIBRE_DEBUG", "calibre-debug");
        EXPECT_EQ(find_in_private_mounts({}, {tmp / "calibre-debug"}), (tmp / "calibre-debug").string());
    });
}

TEST(OpenWithDesktop, StartsTheProgramFromPathOrReportsTheSystemText) {
    TempFolder tmp;
    fs::create_directories(tmp / "bin");
    const fs::path marker = tmp / "opened";
    {
        // The inner block closes the script before it is started; Linux refuses to execute a file
        // that is still open for writing. /bin/mv is written in full because PATH will hold only
        // the test's own folder.
        std::ofstream script(tmp / "bin/xdg-open");
        // Written aside and renamed, so the marker never exists half written.
        script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << marker.string() << ".part' && /bin/mv '" << marker.string()
               << ".part' '" << marker.string() << "'\n";
    }
    fs::permissions(tmp / "bin/xdg-open", fs::perms::owner_all);
    ScopedEnv env;
    env.set("PATH", (tmp / "bin").string());
    // The address contains a space to show that it reaches the program as a single argument, not
    // split by a shell.
    ASSERT_TRUE(open_with_desktop("https://example.org/a b").has_value());
    // The opener may still be running when the call returns, so the marker is polled for up to 200
    // times 10 ms, about two seconds.
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) usleep(10'000);
    std::ifstream in(marker);
    std::string seen((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(seen, "https://example.org/a b");

    // This folder was never created, so no xdg-open can be found. The failed start must come back
    // to the caller as the text for error 2.
    env.set("PATH", (tmp / "empty").string());
    auto missing = open_with_desktop("https://example.org");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lekta::app
