// The lookup commands end to end: lekta-dispatch runs each one through the real setup, bridge
// loading and dispatcher, with a stand-in calibre bridge.

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "core/db/library.hpp"
#include "core/db/records.hpp"
#include "run_tool.hpp"
#include "stand_in_bridge.hpp"
#include "temp_folder.hpp"

namespace lekta::testing {
namespace {

// What one run of the tool gave back. The two streams are kept apart because the tests compare out
// byte for byte, while err may hold event lines from other start-up work.
struct Dispatched {
    int status;
    std::string out;
    std::string err;
};

// Each test gets its own temporary folder with a library that holds one book, and then runs the
// tool on it as separate processes. Nothing carries over between two dispatch calls except what is
// on disk.
class MetadataDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        write_whole_file(root / "calibre-debug", "");
        std::filesystem::create_directories(root / "library");
        auto library = open_library(root / "library");
        ASSERT_TRUE(library) << library.error().message;
        Metadata book;
        book.title = "Dune";
        book.authors = {"Frank Herbert"};
        // The ISBN is stored with its prefix and hyphens on purpose, so that the request check can
        // see it arrive as the bare 0441013597.
        book.identifiers = {"isbn:0-441-01359-7"};
        // The guard is declared after the library, so it is released first when SetUp returns.
        // Both are gone before any dispatched process opens the same folder.
        auto guard = (*library)->lock();
        ASSERT_TRUE(guard);
        // The row goes into a fresh table, so it gets id 1, the bookId that the lookups below
        // pass.
        auto added = (*guard)->connection.execute(
            "INSERT INTO books (uuid, metadata, added_at) VALUES ('u1', ?1, '2024-01-02 03:04:05')", metadata_to_json(book));
        ASSERT_TRUE(added) << added.error().message;
    }

    // Runs one command from the folder `root` with LEKTA_CALIBRE_DEBUG set as given, and the
    // stand-in bridge unless `plugins` names another folder.
    Dispatched dispatch(const std::string& calibre_debug, const std::string& command, const std::string& args,
                        const std::string& plugins = "plugins") {
        // The cd makes relative values such as calibre-debug and plugins resolve inside root. HOME
        // and calibre's configuration folder point there too, which keeps the user's own settings
        // out of the run. Every variable part is quoted because the arguments are JSON full of
        // double quotes.
        const std::string line = "cd " + shell_quote(root.path().string()) +
                                 " && LEKTA_LIBRARY=" + shell_quote((root / "library").string()) +
                                 " HOME=" + shell_quote(root.path().string()) +
                                 " CALIBRE_CONFIG_DIRECTORY=" + shell_quote((root / "calibre-config").string()) +
                                 " LEKTA_PLUGINS_DIR=" + shell_quote(plugins) +
                                 " LEKTA_CALIBRE_DEBUG=" + shell_quote(calibre_debug) + " " +
                                 shell_quote(std::string(LEKTA_BINARY_DIR) + "/app/lekta-dispatch") + " " +
                                 shell_quote(command) + " " + shell_quote(args) + " 2>" +
                                 shell_quote((root / "stderr").string());
        const ShellRun run = run_shell(line);
        // The next run overwrites the stderr file, so its text is copied into the result straight
        // away.
        return {run.status, run.out, read_whole_file(root / "stderr")};
    }

    // Must stay above bridge, whose initializer builds its path from root.
    TempFolder root;
    StandInBridge bridge{root / "plugins"};
};

TEST_F(MetadataDispatch, TheBridgeGetsTheExactRequestInItsFolderWithItsVariables) {
    // The reply lists its members in a jumbled order and leaves out language, publisher and
    // description. The answer expected below has a fixed order, null for the three, and 1.0 for
    // the series_index of 1.
    bridge.reply_identify(
        R"({"ok":true,"data":{"candidates":[{"tags":["SF"],"title":"Dune","source":"Shelf","series":"Dune",)"
        R"("series_index":1,"published":"1965","identifiers":{"isbn":"9780441013593"},"authors":["Frank Herbert"]}]}})");
    // A relative calibre-debug is handed on as an absolute path: the bridge runs elsewhere.
    const Dispatched found = dispatch("calibre-debug", "find_metadata", R"({"bookId":1})");
    EXPECT_EQ(found.status, 0) << found.out << found.err;
    // Identifiers appear in two forms: a list of prefixed strings in the metadata, and an object
    // in cover_query, which has the same shape as the query that fetch_cover takes.
    EXPECT_EQ(found.out,
              R"([{"source":"Shelf","metadata":{"title":"Dune","authors":["Frank Herbert"],"language":null,)"
              R"("publisher":null,"description":null,"identifiers":["isbn:9780441013593"],"series":"Dune",)"
              R"("series_index":1.0,"tags":["SF"],"published":"1965"},"cover_query":{"title":"Dune",)"
              R"("authors":["Frank Herbert"],"identifiers":{"isbn":"9780441013593"}}}])");
    EXPECT_EQ(bridge.last("last-request"),
              R"({"hook":"metadata.identify","payload":{"authors":["Frank Herbert"],)"
              R"("identifiers":{"isbn":"0441013597"},"timeout":30,"title":"Dune"}})");
    // The path is made canonical because the temporary folder may be reached through a symbolic
    // link, while the expected text is the resolved path.
    EXPECT_EQ(bridge.last("last-folder"), std::filesystem::canonical(bridge.folder()).string() + "\n");
    const auto data = root / "library" / "plugin-data" / "calibre-bridge";
    // Two lines are expected: the plugin's data folder under the library, then calibre-debug as an
    // absolute path although it was given as a bare name.
    EXPECT_EQ(bridge.last("last-env"), data.string() + "\n" + (root / "calibre-debug").string() + "\n");
    EXPECT_TRUE(std::filesystem::is_directory(data));

    bridge.reply_cover(
        R"({"ok":true,"data":{"cover":{"width":3,"data_base64":"iVBO","height":4,"source":"Shelf","format":"png"}}})");
    const Dispatched cover = dispatch("calibre-debug", "fetch_cover",
                                      R"({"query":{"title":"Dune","authors":[],"identifiers":{"isbn":"1"}}})");
    EXPECT_EQ(cover.out, R"({"source":"Shelf","format":"png","width":3,"height":4,"data_base64":"iVBO"})");
    // The record now holds the second request; the empty authors list is passed on as an empty
    // list and not dropped.
    EXPECT_EQ(bridge.last("last-request"),
              R"({"hook":"cover.download","payload":{"authors":[],"identifiers":{"isbn":"1"},"timeout":30,"title":"Dune"}})");
    EXPECT_EQ(dispatch("calibre-debug", "metadata_sources_status", "{}").out, R"({"available":true,"message":null})");
}

TEST_F(MetadataDispatch, WithoutCalibreStartUpSaysWhyOnceAndEveryCommandAnswersIt) {
    const std::string reason = "Install Calibre (calibre-ebook.com) to look up metadata and covers.";
    const Dispatched status = dispatch("missing-calibre-debug", "metadata_sources_status", "{}");
    EXPECT_EQ(status.out, R"({"available":false,"message":")" + reason + "\"}");
    // Other start-up work (a sync round without a keychain) may print its own event lines.
    const std::string said = "metadata lookup unavailable: " + reason + "\n";
    // The second search begins one character further on and looks for the prefix alone, so a
    // repeat with a different reason would fail as well. If nothing was found, npos + 1 wraps to 0
    // and the whole text is searched.
    const auto first = status.err.find(said);
    EXPECT_NE(first, std::string::npos) << status.err;
    EXPECT_EQ(status.err.find("metadata lookup unavailable", first + 1), std::string::npos) << status.err;
    for (const auto& [command, args] : {std::pair{"find_metadata", R"({"bookId":1})"},
                                        std::pair{"fetch_cover", R"({"query":{"authors":[],"identifiers":{}}})"}}) {
        // The failing commands give the bare reason on standard output with status 1, whereas the
        // status query above wraps the same text in JSON.
        const Dispatched run = dispatch("missing-calibre-debug", command, args);
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_EQ(run.out, reason) << command;
    }
    // An empty record shows that no request reached the bridge in any of these runs.
    EXPECT_EQ(bridge.last("last-request"), "");
}

// The shipped bridge from the source tree under the real calibre, with no network at all:
// calibre-debug runs in a network namespace of its own, so nothing leaves the machine.
TEST_F(MetadataDispatch, TheShippedBridgeUnderTheRealCalibreAnswersCleanlyOffline) {
    if (!std::filesystem::exists("/usr/bin/calibre-debug")) GTEST_SKIP() << "calibre is not installed";
    // exec replaces the shell, and "$@" hands the arguments on unsplit. The file needs the
    // executable bit set below because this time it is really run.
    write_whole_file(root / "calibre-debug", "#!/bin/sh\nexec unshare -n -- /usr/bin/calibre-debug \"$@\"\n");
    ::chmod((root / "calibre-debug").c_str(), 0755);
    const std::string shipped = std::string(LEKTA_SOURCE_DIR) + "/plugins";
    EXPECT_EQ(dispatch("calibre-debug", "metadata_sources_status", "{}", shipped).out, R"({"available":true,"message":null})");
    // The same bridge found as the build tree's resource folder.
    EXPECT_EQ(dispatch("calibre-debug", "metadata_sources_status", "{}", "").out, R"({"available":true,"message":null})");

    const Dispatched found = dispatch("calibre-debug", "find_metadata", R"({"bookId":1})", shipped);
    // What calibre does without a network is not fixed, so two outcomes pass: an empty candidate
    // list, or a failure that carries the runtime error prefix. A crash or other text fails.
    EXPECT_TRUE((found.status == 0 && found.out == "[]") ||
                (found.status == 1 && found.out.starts_with("plugin runtime error: ")))
        << found.out << found.err;
    const Dispatched cover = dispatch("calibre-debug", "fetch_cover",
                                      R"({"query":{"title":"Dune","authors":["Frank Herbert"],"identifiers":{}}})", shipped);
    EXPECT_TRUE((cover.status == 0 && cover.out == "null") ||
                (cover.status == 1 && cover.out.starts_with("plugin runtime error: ")))
        << cover.out << cover.err;
}

}  // namespace
}  // namespace lekta::testing
