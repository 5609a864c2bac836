/*
 * Checks which paths the asset scope hands out and with which status it refuses the others. The
 * fixture builds a real directory tree with symbolic links, because a path is judged by where it
 * leads on disk and not by its text. The remaining tests cover folders allowed before they exist,
 * the comparison of paths by components and the content type chosen from a file's extension.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "temp_folder.hpp"
#include "webview/asset_scope.hpp"

namespace lekta::webview {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders as well, so a test can name a deep path at once. The content does not
// matter to these tests, only that the file exists.
void write_file(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// A library folder with a cover, a sibling folder whose name starts like it, and links.
class AssetScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(root / "library" / "covers" / "1.jpg");
        // The name begins with the text "library", so a plain comparison of string prefixes would
        // let this file through.
        write_file(root / "library-other" / "secret.jpg");
        write_file(root / "outside.jpg");
        // Two links lead out of the allowed folder, one to a file and one to a folder; the third
        // points back inside and is the only one that may resolve.
        fs::create_symlink(root / "outside.jpg", root / "library" / "link-out.jpg");
        fs::create_symlink(root / "library-other", root / "library" / "dir-out");
        fs::create_symlink(root / "library" / "covers" / "1.jpg", root / "library" / "link-in.jpg");
        // A fatal failure here skips the test body, whose checks would mean little without the
        // allowed folder.
        ASSERT_TRUE(scope.allow(root / "library"));
    }

    std::string in_root(const std::string& relative) const { return (root.path() / relative).string(); }

    testing::TempFolder root;
    AssetScope scope;
};

TEST_F(AssetScopeTest, ServesFilesBelowTheAllowedFolderByTheirCanonicalPath) {
    auto direct = scope.resolve(in_root("library/covers/1.jpg"));
    ASSERT_TRUE(direct);
    EXPECT_EQ(*direct, fs::canonical(root / "library/covers/1.jpg"));
    // The link gives its target's path, the same as the direct request, so the path returned is
    // the one that was checked.
    auto through_link = scope.resolve(in_root("library/link-in.jpg"));
    ASSERT_TRUE(through_link);
    EXPECT_EQ(*through_link, *direct);
    // Dots are no reason to refuse as long as the path they lead to stays below the folder.
    EXPECT_TRUE(scope.resolve(in_root("library/covers/../covers/1.jpg")));
}

// Status 403 covers whatever lies outside, and also a directory inside, since only files are
// served. 404 is kept for a path inside the folder where nothing exists.
TEST_F(AssetScopeTest, RefusesEveryWayOut) {
    struct Case {
        const char* path;
        int status;
    };
    for (const Case& c : {
             Case{"library/../outside.jpg", 403},
             Case{"library/covers/../../library-other/secret.jpg", 403},
             Case{"library-other/secret.jpg", 403},
             Case{"library/link-out.jpg", 403},
             Case{"library/dir-out/secret.jpg", 403},
             Case{"library/covers", 403},
             Case{"library/covers/missing.jpg", 404},
         }) {
        auto result = scope.resolve(in_root(c.path));
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(result.error().status, c.status) << c.path;
    }
}

TEST_F(AssetScopeTest, RefusesPathsThatAreNotAbsolute) {
    // The explicit length 4 keeps the embedded zero byte in the view. Without it the view would
    // end after "/x" and be an ordinary absolute path.
    for (std::string_view path : {std::string_view(""), std::string_view("covers/1.jpg"),
                                  std::string_view("/x\0y", 4)}) {
        auto result = scope.resolve(path);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().status, 400);
    }
    EXPECT_FALSE(scope.allow("relative/folder"));
}

TEST(AssetScope, AllowsNothingUntilAskedAndAFolderThatAppearsLater) {
    testing::TempFolder root;
    write_file(root / "later" / "a.png");
    AssetScope scope;
    // The file exists, so 403 and not 404 shows that an empty scope refuses it.
    EXPECT_EQ(scope.resolve((root / "later" / "a.png").string()).error().status, 403);

    AssetScope scope_before;
    // The folder is not there yet; allowing it must succeed all the same and cover files created
    // in it later.
    ASSERT_TRUE(scope_before.allow(root / "new" / "folder"));
    write_file(root / "new" / "folder" / "b.png");
    EXPECT_TRUE(scope_before.resolve((root / "new" / "folder" / "b.png").string()));
}

TEST(PathIsWithin, ComparesWholeComponents) {
    EXPECT_TRUE(path_is_within("/a/lib/x.jpg", "/a/lib"));
    EXPECT_TRUE(path_is_within("/a/lib", "/a/lib"));
    EXPECT_TRUE(path_is_within("/a/lib/x.jpg", "/a/lib/"));
    // "/a/library" starts with the text "/a/lib", but its second component is a different name.
    EXPECT_FALSE(path_is_within("/a/library/x.jpg", "/a/lib"));
    EXPECT_FALSE(path_is_within("/a", "/a/lib"));
}

TEST(ContentTypeForFile, FollowsTheExtension) {
    EXPECT_EQ(content_type_for_file("/l/cover.jpg"), "image/jpeg");
    // Neither upper case nor the longer spelling of the extension changes the type.
    EXPECT_EQ(content_type_for_file("/l/cover.JPEG"), "image/jpeg");
    EXPECT_EQ(content_type_for_file("/l/cover.png"), "image/png");
    EXPECT_EQ(content_type_for_file("/l/cover.webp"), "image/webp");
    EXPECT_EQ(content_type_for_file("/l/book.epub"), "application/epub+zip");
}

}  // namespace
}  // namespace lekta::webview
