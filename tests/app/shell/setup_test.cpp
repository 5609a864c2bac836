/*
 * Runs the application's start-up twice over: in this process through setup_app with a host made
 * by the test, and as a user would through lekta-dispatch. The first two tests hand setup_app a
 * callback that receives the folder to be served and may refuse it, then look at the folders on
 * disk and the returned state. The last two prepare a library that cannot be opened and compare
 * the exit status and printed text. Environment changes go through ScopedEnv, because setup reads
 * its folders and the calibre path from there.
 */
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/shell/setup.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

using lekta::testing::ScopedEnv;
using lekta::testing::TempFolder;
namespace fs = std::filesystem;

TEST(Setup, FirstStartInAnEmptyHomeMakesTheLibrary) {
    TempFolder home;
    ScopedEnv env;
    env.set("HOME", home.path().string());
    // Both overrides are removed so that the library falls back to .local/share/lekta under HOME.
    env.set("LEKTA_LIBRARY", std::nullopt);
    env.set("XDG_DATA_HOME", std::nullopt);
    // Naming a missing file keeps the lookup unavailable even on a machine that has calibre
    // installed.
    env.set("LEKTA_CALIBRE_DEBUG", (home / "no-calibre").string());
    // A loan left by an earlier session, made before setup so that its removal can be seen.
    fs::create_directories(home / ".local/share/lekta/borrowed/loan-1");
    std::ofstream(home / ".local/share/lekta/borrowed/loan-1/book.epub") << "x";

    fs::path allowed;
    SetupHost host;
    host.add_asset_root = [&](const fs::path& folder) -> std::expected<void, std::string> {
        allowed = folder;
        return {};
    };
    auto managed = setup_app(host);
    ASSERT_TRUE(managed) << managed.error();

    const fs::path library = home / ".local/share/lekta";
    // Only the covers: never lekta.db, server.json, kindle.json or the books themselves.
    EXPECT_EQ(allowed, library / "covers");
    for (const char* name : {"books", "covers", "lekta.db"}) EXPECT_TRUE(fs::exists(library / name)) << name;
    EXPECT_FALSE(fs::exists(library / "borrowed")) << "a stale borrowed folder is gone";
    EXPECT_FALSE(managed->state->metadata_source.available());
    EXPECT_EQ(sync_status_json(managed->sync->current_status()), R"({"state":"unavailable"})");
}

TEST(Setup, AFailedAssetScopeEndsIt) {
    TempFolder library;
    ScopedEnv env;
    env.set("LEKTA_LIBRARY", library.path().string());
    SetupHost host;
    host.add_asset_root = [](const fs::path&) -> std::expected<void, std::string> {
        return std::unexpected("the folder cannot be served");
    };
    auto managed = setup_app(host);
    ASSERT_FALSE(managed);
    EXPECT_EQ(managed.error(), "the folder cannot be served");
    // The refusal comes before the database step, so no lekta.db has been made yet.
    EXPECT_FALSE(fs::exists(library / "lekta.db"));
}

// The whole start-up through the command-line tool, as a user would meet it.
std::pair<int, std::string> run_dispatch(const std::string& library, const std::string& command) {
    // 2>&1 joins both streams, so the comparisons below would also notice extra lines on standard
    // error.
    const std::string line = "LEKTA_LIBRARY='" + library + "' LEKTA_CALIBRE_DEBUG=/nonexistent '" LEKTA_BINARY_DIR
                             "/app/lekta-dispatch' " + command + " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    std::string out;
    std::array<char, 512> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    int status = pclose(pipe);
    return {WEXITSTATUS(status), out};
}

TEST(Setup, AnUnusableLibraryFolderEndsStartUpWithTheSetupText) {
    TempFolder tmp;
    std::ofstream(tmp / "file") << "x";
    // A regular file stands where a parent folder is needed, so creating the library fails with
    // ENOTDIR, error 20.
    auto [status, out] = run_dispatch((tmp / "file/library").string(), "library_info");
    EXPECT_EQ(status, 101);
    EXPECT_EQ(out, "Failed to setup app: error encountered during setup hook: io error: Not a directory (os error 20)\n");
}

TEST(Setup, ADamagedLibraryDatabaseEndsStartUpWithTheDatabaseText) {
    TempFolder tmp;
    // 4096 bytes of x do not begin with SQLite's file header, so the file is rejected as a
    // database.
    std::ofstream(tmp / "lekta.db") << std::string(4096, 'x');
    auto [status, out] = run_dispatch(tmp.path().string(), "library_info");
    EXPECT_EQ(status, 101);
    EXPECT_TRUE(out.starts_with("Failed to setup app: error encountered during setup hook: database error: ")) << out;
    EXPECT_EQ(out.find("metadata lookup unavailable"), std::string::npos) << "nothing after the database step";
}

}  // namespace
}  // namespace lekta::app
