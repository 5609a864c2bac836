/*
 * Exercises storing cover images: an extension is picked, the image is written below covers/, and
 * its path goes into the book's row. The file name joins the book's uuid, the first 12 hex digits
 * of the image's SHA-256 and the extension, so the same image for the same book meets its own file
 * again and a new image lands beside the old one. A refused or failed save must leave the row and
 * the folder as they were, which is why the tests look at the disk and the SQL as well as at the
 * returned Book.
 */
#include "core/library/covers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/sha256.hpp"
#include "library_fixture.hpp"

namespace lekta {
namespace {

using testing::TestLibrary;
using testing::titled;

// Hex digits and dashes only, because save_cover builds a file name from the uuid and refuses one
// such as "0f1e2d3c-zz".
constexpr const char* kUuid = "0f1e2d3c-aaaa-bbbb-cccc-000000000001";

// Lists everything in covers/, so a temporary file left behind would show up too. It throws when
// the folder is missing.
std::vector<std::string> cover_files(const TestLibrary& lib) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(lib.folder() / "covers")) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no set order, so they are sorted before any comparison.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that does not open gives an empty string rather than an error, so callers compare with
// text that is not empty.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(LowercaseExtension, Table) {
    // Only the part after the last dot of the last path component counts: "/a.b/c" has its dot in
    // a folder name and gives jpg, while "archive.tar.gz" gives gz. Whatever cannot serve as an
    // extension, such as "we bp" with its space, also falls back to jpg.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/Book.EPUB", "epub"}, {"C:\\covers\\cover", "jpg"}, {"archive.tar.gz", "gz"},
        {"/a.b/c", "jpg"},          {"cover.", "jpg"},             {"cover.tiff2x", "jpg"},
        {"cover.we bp", "jpg"},     {"image/png", "jpg"},          {"x.PNG", "png"},
        {"https://h/p/c.WebP", "webp"}, {"a\\b.Jpeg", "jpeg"},     {"", "jpg"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(lowercase_extension(name), expected) << name;
}

TEST(CoverExtension, OnlyImagesKeepTheirExtension) {
    // lowercase_extension would keep any plain ending, such as gz; here an ending that is not an
    // image type becomes jpg, so a cover never gets a name ending in .html or .db. Note that jpeg
    // stays jpeg at this step.
    const std::pair<const char*, const char*> cases[] = {
        {"OEBPS/cover.JPG", "jpg"}, {"c.jpeg", "jpeg"}, {"c.png", "png"},   {"c.gif", "gif"},
        {"c.WEBP", "webp"},         {"c.avif", "avif"}, {"c.bmp", "bmp"},   {"c.svg", "svg"},
        {"c.xhtml", "jpg"},         {"c.html", "jpg"},  {"c.js", "jpg"},    {"lekta.db", "jpg"},
        {"c.epub", "jpg"},          {"c", "jpg"},       {"c.tiff2x", "jpg"}, {"", "jpg"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(cover_extension(name), expected) << name;
}

TEST(SaveCover, HintGivesTheExtension) {
    // A hint is a bare extension, not a path. Leading dots are dropped, case is ignored and jpeg
    // is shortened to jpg, so "..png" gives png and ".jpeg" gives jpg.
    const std::pair<const char*, const char*> cases[] = {
        {"jpeg", "jpg"}, {"JPEG", "jpg"}, {".jpeg", "jpg"}, {"..png", "png"}, {"png", "png"}, {"webp", "webp"},
        {"", "jpg"},     {"tiff2x", "jpg"}, {"image/png", "jpg"}, {"p-g", "jpg"}, {"html", "jpg"}, {"db", "jpg"},
    };
    for (const auto& [hint, extension] : cases) {
        // A new library for each hint leaves one row in books, which the SELECT without a WHERE
        // relies on.
        TestLibrary lib;
        const auto id = lib.add_book(kUuid, titled("T"));
        auto book = save_cover(lib.library(), id, "image bytes", hint);
        ASSERT_TRUE(book) << hint << ": " << book.error().message;
        const std::string name = std::string(kUuid) + "-" + sha256_hex("image bytes").substr(0, 12) + "." + extension;
        EXPECT_EQ(book->cover_path, (lib.folder() / "covers" / name).string()) << hint;
        // The row holds the path relative to the library folder, while the returned Book has it
        // joined to that folder.
        EXPECT_EQ(lib.text_of("SELECT cover_path FROM books"), "covers/" + name) << hint;
    }
}

TEST(SaveCover, SameImageOnceNewImageBeside) {
    TestLibrary lib;
    const auto id = lib.add_book(kUuid, titled("T"));
    const auto first = save_cover(lib.library(), id, "one", "png").value();
    const auto first_path = std::filesystem::path(*first.cover_path);
    EXPECT_EQ(read_text(first_path), "one");
    struct stat info {};
    ASSERT_EQ(::stat(first_path.c_str(), &info), 0);
    // The umask can only be read by setting it, so the lambda sets 0 and puts the old value back
    // at once. With a umask of 022 the expected mode is 0666 & ~022 = 0644; a file still carrying
    // the 0600 of a private temporary file would fail here.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());

    // An existing file of the name is left as it is, whatever it holds.
    std::ofstream(first_path, std::ios::binary | std::ios::trunc) << "kept";
    EXPECT_EQ(save_cover(lib.library(), id, "one", "png").value().cover_path, first.cover_path);
    // Had the second save written the image again, the file would hold "one" instead of "kept".
    EXPECT_EQ(read_text(first_path), "kept");
    EXPECT_EQ(cover_files(lib).size(), 1u);

    const auto second = save_cover(lib.library(), id, "two", "png").value();
    // Another image has another digest and so another name; the earlier file is not removed when
    // the row moves on.
    EXPECT_NE(second.cover_path, first.cover_path);
    EXPECT_EQ(cover_files(lib).size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(first_path));

    // The same image for another book is a file of its own.
    const auto other = lib.add_book("abcdef01", titled("Other"));
    EXPECT_EQ(save_cover(lib.library(), other, "one", "png").value().cover_path,
              (lib.folder() / "covers" / ("abcdef01-" + sha256_hex("one").substr(0, 12) + ".png")).string());
}

TEST(SaveCover, RefusalsLeaveRowAndFolderAlone) {
    TestLibrary lib;
    const auto id = lib.add_book(kUuid, titled("T"));

    // The image is empty as well, so this also fixes the order of the checks: the missing book is
    // reported first.
    auto missing = save_cover(lib.library(), id + 1, "", "png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(core_error_display(missing.error()), "not found: book " + std::to_string(id + 1));

    auto empty = save_cover(lib.library(), id, "", "png");
    ASSERT_FALSE(empty);
    EXPECT_EQ(core_error_display(empty.error()), kEmptyCoverText);

    // Written straight into the row by SQL, because these values must reach save_cover as stored
    // uuids. They cover climbing out of covers/, a subfolder, no uuid at all and letters that are
    // not hex digits.
    for (const char* uuid : {"../../outside", "a/b", "", "0f1e2d3c-zz"}) {
        lib.run("UPDATE books SET uuid = ?1 WHERE id = ?2", uuid, id);
        auto refused = save_cover(lib.library(), id, "img", "png");
        ASSERT_FALSE(refused) << uuid;
        EXPECT_EQ(core_error_display(refused.error()), kUnusableUuidText) << uuid;
    }
    EXPECT_TRUE(cover_files(lib).empty());
    EXPECT_EQ(lib.integer_of("SELECT cover_path IS NULL FROM books"), 1);
    EXPECT_FALSE(std::filesystem::exists(lib.folder().parent_path() / "outside-"));
}

TEST(SaveCover, FailedWriteLeavesNoFileUnderTheName) {
    TestLibrary lib;
    const auto id = lib.add_book(kUuid, titled("T"));
    // A folder where the cover file belongs: the new file cannot be put in place.
    const std::string name = std::string(kUuid) + "-" + sha256_hex("img").substr(0, 12) + ".png";
    std::filesystem::create_directories(lib.folder() / "covers" / name);
    // Something of that name exists, but it is not a file that could be kept, and a file cannot be
    // renamed over a folder. The save must end in an Io error before the row is touched.
    auto refused = save_cover(lib.library(), id, "img", "png");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreError::Kind::Io);
    EXPECT_EQ(cover_files(lib), std::vector<std::string>{name});  // no temporary file left
    EXPECT_EQ(lib.integer_of("SELECT cover_path IS NULL FROM books"), 1);

    // No covers folder at all.
    TestLibrary bare;
    const auto bare_id = bare.add_book(kUuid, titled("T"));
    // std::filesystem::remove deletes a folder only when it is empty, as it is in this new
    // library. save_cover does not make the folder again.
    std::filesystem::remove(bare.folder() / "covers");
    auto no_folder = save_cover(bare.library(), bare_id, "img", "png");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(core_error_display(no_folder.error()), "io error: No such file or directory (os error 2)");
}

TEST(SetCoverFromFile, ReadsTheFileAndTakesItsExtension) {
    TestLibrary lib;
    const auto id = lib.add_book(kUuid, titled("T"));
    const auto image = lib.write_file("incoming/Cover.PNG", "png bytes");
    // The name "Cover.PNG" serves as the extension hint, so the stored file ends in .png.
    auto book = set_cover_from_file(lib.library(), id, image);
    ASSERT_TRUE(book) << book.error().message;
    EXPECT_TRUE(book->cover_path->ends_with(".png"));
    EXPECT_EQ(read_text(*book->cover_path), "png bytes");

    auto missing = set_cover_from_file(lib.library(), id, lib.folder() / "incoming" / "none.jpg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(core_error_display(missing.error()), "io error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lekta
