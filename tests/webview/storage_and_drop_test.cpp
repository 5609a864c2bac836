/*
 * Covers two inputs from the desktop: environment variables that decide where the webview keeps
 * its data and caches, and URIs dropped on the window, which become local paths and then a JSON
 * payload for the page.
 */
#include <gtest/gtest.h>

#include "scoped_env.hpp"
#include "webview/file_drop.hpp"
#include "webview/storage_folders.hpp"

namespace lekta::webview {
namespace {

// The variables are changed between calls, so a result remembered from the first call would fail
// the second half.
TEST(StorageFolders, FollowTheEnvironmentAtCallTime) {
    testing::ScopedEnv env;
    env.set("HOME", "/home/one");
    env.set("XDG_DATA_HOME", std::nullopt);
    env.set("XDG_CACHE_HOME", std::nullopt);
    StorageFolders defaults = webview_storage_folders();
    EXPECT_EQ(defaults.data, "/home/one/.local/share/lekta-webview");
    EXPECT_EQ(defaults.cache, "/home/one/.cache/lekta-webview");
    EXPECT_EQ(defaults.card_covers, "/home/one/.cache/lekta/card-covers");

    env.set("HOME", "/home/two");
    env.set("XDG_DATA_HOME", "/data");
    env.set("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
    // Each variable falls back by itself: data moves to /data while the cache still comes from
    // HOME.
    StorageFolders moved = webview_storage_folders();
    EXPECT_EQ(moved.data, "/data/lekta-webview");
    EXPECT_EQ(moved.cache, "/home/two/.cache/lekta-webview");
    EXPECT_EQ(moved.card_covers, "/home/two/.cache/lekta/card-covers");

    env.set("XDG_CACHE_HOME", "/cache");
    EXPECT_EQ(webview_storage_folders().card_covers, "/cache/lekta/card-covers");
}

// Entries that are not local files are skipped without failing the drop, so two of the four
// remain, decoded and in order.
TEST(FileDrop, KeepsLocalFilesAsPaths) {
    EXPECT_EQ(dropped_paths({"file:///home/a/Book%20one.epub", "https://example.invalid/b.epub",
                             "file:///tmp/%C3%A9.pdf", "file://nas/c.epub"}),
              (std::vector<std::string>{"/home/a/Book one.epub", "/tmp/\xC3\xA9.pdf"}));
}

TEST(FileDrop, PayloadsCarryTheTypeAndTheDroppedPaths) {
    // A null list leaves the "paths" key out altogether.
    EXPECT_EQ(drag_drop_payload("enter", nullptr), R"({"type":"enter"})");
    std::vector<std::string> paths = {"/a \"b\".epub"};
    EXPECT_EQ(drag_drop_payload("drop", &paths), R"({"type":"drop","paths":["/a \"b\".epub"]})");
}

}  // namespace
}  // namespace lekta::webview
