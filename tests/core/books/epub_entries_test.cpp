/*
 * Checks the calls that open an EPUB by its path and hand back its package document, its list of
 * entry sizes, or one entry's bytes. Whole-book reads go through read_epub_package, single entries
 * through read_book_entry, and media_type_for_path works on the path text alone. The books come
 * from the fixtures folder or are built on the spot in a temporary folder. Failures are compared
 * by their displayed text or by the error kind.
 */
#include "core/books/epub_entries.hpp"

#include "core/books/zip.hpp"
#include "temp_folder.hpp"
#include "zip_builder.hpp"

#include <gtest/gtest.h>

namespace lekta {
namespace {

// LEKTA_FIXTURES_DIR is a macro that must already be defined here, as something a path can be
// built from.
const std::filesystem::path kBooks = LEKTA_FIXTURES_DIR;

// The extension is matched without regard to case and must belong to the last path segment:
// OEBPS.d/cover has a dot only in its folder, so it gets no type. Markup and scripts get none
// either.
TEST(EpubEntries, MediaTypes) {
    const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases{
        {"Cover.JPG", "image/jpeg"},       {"a/b.jpeg", "image/jpeg"},     {"Fonts/Body.WOFF2", "font/woff2"},
        {"x.woff", "font/woff"},           {"x.ttf", "font/ttf"},          {"x.OTF", "font/otf"},
        {"s.css", "text/css"},             {"p.png", "image/png"},         {"g.gif", "image/gif"},
        {"d.svg", "image/svg+xml"},        {"w.webp", "image/webp"},       {"Text/chapter1.xhtml", std::nullopt},
        {"README", std::nullopt},          {"name.", std::nullopt},        {"OEBPS.d/cover", std::nullopt},
        {"a.html", std::nullopt},          {"content.opf", std::nullopt},  {"toc.ncx", std::nullopt},
        {"app.js", std::nullopt},          {"x.xml", std::nullopt},        {"", std::nullopt},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(media_type_for_path(path), type) << path;
    }
}

TEST(EpubEntries, OpensARealBook) {
    // A negative id shows that file_id is handed through unchanged.
    const auto book = read_epub_package(kBooks / "pandoc-epub3.epub", -7);
    ASSERT_TRUE(book) << core_error_display(book.error());
    EXPECT_EQ(book->file_id, -7);
    EXPECT_EQ(book->opf_path, "EPUB/content.opf");
    EXPECT_TRUE(book->opf.starts_with("<?xml") || book->opf.starts_with("<package"));
    EXPECT_EQ(book->sizes.size(), 14u);
    // Sizes are those of the unpacked data, so the embedded font must match the installed file
    // byte count. The test therefore needs that font on the machine; file_size throws when it is
    // absent.
    EXPECT_EQ(book->sizes.at("EPUB/fonts/DejaVuSans.ttf"), std::filesystem::file_size("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    // The text application/epub+zip is 20 characters long, with no line end.
    EXPECT_EQ(book->sizes.at("mimetype"), 20u);
    EXPECT_EQ(book->sizes.at("EPUB/content.opf"), book->opf.size());
}

TEST(EpubEntries, SizesLeaveOutFoldersAndLinks) {
    const auto book = read_epub_package(kBooks / "symlink.epub", 3);
    ASSERT_TRUE(book) << core_error_display(book.error());
    std::vector<std::string> names;
    for (const auto& [name, size] : book->sizes) names.push_back(name);
    // The expected names stand in byte order, capitals before small letters, so this also depends
    // on the order in which sizes is walked.
    EXPECT_EQ(names, (std::vector<std::string>{"META-INF/container.xml", "OEBPS/content.opf", "OEBPS/empty.txt",
                                               "mimetype"}));
    EXPECT_EQ(book->sizes.at("OEBPS/empty.txt"), 0u);
}

TEST(EpubEntries, PackageDocumentLosesLeadingByteOrderMarks) {
    testing::TempFolder temp;
    const std::string bom = "\xEF\xBB\xBF";
    // Two marks in front and one behind: both leading ones must go, the trailing one must stay.
    // The name ending in a backslash has to count as a folder, just like the one ending in a
    // slash.
    testing::write_epub(temp / "bom.epub", "content.opf", bom + bom + "<package/>" + bom,
                        {{"Folder\\", ""}, {"x/", ""}, {"b", "12345"}});
    const auto book = read_epub_package(temp / "bom.epub", 0);
    ASSERT_TRUE(book) << core_error_display(book.error());
    EXPECT_EQ(book->opf, "<package/>" + bom);
    EXPECT_EQ(book->sizes.count("Folder\\"), 0u);
    EXPECT_EQ(book->sizes.count("x/"), 0u);
    EXPECT_EQ(book->sizes.at("b"), 5u);
}

TEST(EpubEntries, OpeningFailures) {
    testing::TempFolder temp;
    testing::write_epub(temp / "no-opf.epub", "OEBPS/content.opf", "<package/>");
    {
        // The container names a package document that the archive does not hold.
        testing::write_zip(temp / "dangling.epub",
                           {{"META-INF/container.xml", R"(<container><rootfile full-path="OEBPS/missing.opf"/></container>)"}});
    }
    // Displays are compared as prefixes, so a bare "archive error: " accepts whatever detail
    // follows it.
    const std::vector<std::pair<std::filesystem::path, std::string>> cases{
        {temp / "missing.epub", "io error: No such file or directory (os error 2)"},
        {kBooks / "not-a-zip.epub", "archive error: "},
        {kBooks / "truncated.epub", "archive error: "},
        {temp / "dangling.epub", "archive error: specified file not found in archive"},
        {kBooks / "bad-local-header.epub", "archive error: "},
        {kBooks / "book.pdf", "archive error: "},
    };
    for (const auto& [path, display] : cases) {
        const auto book = read_epub_package(path, 1);
        ASSERT_FALSE(book) << path;
        EXPECT_TRUE(core_error_display(book.error()).starts_with(display))
            << path << ": " << core_error_display(book.error());
    }
}

TEST(EpubEntries, ReadsSingleEntriesByExactName) {
    const auto path = kBooks / "pandoc-epub3.epub";
    const auto chapter = read_book_entry(path, "EPUB/text/ch001.xhtml");
    ASSERT_TRUE(chapter);
    EXPECT_NE(chapter->find("First letter"), std::string::npos);
    const auto cover = read_book_entry(path, "EPUB/media/cover.jpg");
    ASSERT_TRUE(cover);
    EXPECT_TRUE(cover->starts_with("\xFF\xD8\xFF"));
    // Near misses of an existing name: a leading slash, other case, a percent escape, and a zero
    // byte with a suffix. The last needs its length of 26 (21 + 1 + 4), or the view would end at
    // the zero byte and name the real entry.
    for (const std::string_view name :
         {std::string_view("/EPUB/text/ch001.xhtml"), std::string_view("epub/text/ch001.xhtml"),
          std::string_view("EPUB/text/ch001%2Exhtml"), std::string_view("EPUB/text/ch001.xhtml\0.jpg", 26)}) {
        const auto missing = read_book_entry(path, name);
        ASSERT_FALSE(missing) << name;
        EXPECT_EQ(core_error_display(missing.error()), "archive error: specified file not found in archive");
    }
}

TEST(EpubEntries, EntryReadFailuresAndTheSizeCap) {
    const auto huge = kBooks / "huge-stored-entries.epub";
    const auto exact = read_book_entry(huge, "OEBPS/exact.bin");
    ASSERT_TRUE(exact);
    // 67108864 is 64 * 1024 * 1024, and an entry of just that size is still read, so the default
    // cap is inclusive.
    EXPECT_EQ(exact->size(), 67108864u);
    const auto over = read_book_entry(huge, "OEBPS/over.bin");
    ASSERT_FALSE(over);
    EXPECT_EQ(core_error_display(over.error()), "OEBPS/over.bin is too large to show");
    // Resources have a lower cap.
    const auto resource = read_book_entry(huge, "OEBPS/exact.bin", kMaxResourceBytes);
    ASSERT_FALSE(resource);
    EXPECT_EQ(core_error_display(resource.error()), "OEBPS/exact.bin is too large to show");
    // 64 MiB of zero bytes pack into 64 KiB: a bomb, refused before anything is inflated.
    const auto bombs = kBooks / "huge-entries.epub";
    const auto bomb = read_book_entry(bombs, "OEBPS/exact.bin");
    ASSERT_FALSE(bomb);
    EXPECT_EQ(core_error_display(bomb.error()), "OEBPS/exact.bin is compressed too densely to show");
    // Size is judged before density: this entry is reported as too large, not as packed too
    // densely.
    const auto over_bomb = read_book_entry(bombs, "OEBPS/over.bin");
    ASSERT_FALSE(over_bomb);
    EXPECT_EQ(core_error_display(over_bomb.error()), "OEBPS/over.bin is too large to show");

    // From here just the kind is compared. A failed read of the entry's data and a book that does
    // not exist both give Io, the encrypted entry gives Zip.
    const auto crc = read_book_entry(kBooks / "bad-crc.epub", "EPUB/text/ch001.xhtml");
    ASSERT_FALSE(crc);
    EXPECT_EQ(crc.error().kind, CoreError::Kind::Io);
    const auto locked = read_book_entry(kBooks / "zip-encrypted-manifest.epub", "META-INF/encryption.xml");
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().kind, CoreError::Kind::Zip);
    const auto missing_file = read_book_entry(kBooks / "no-such.epub", "x");
    ASSERT_FALSE(missing_file);
    EXPECT_EQ(missing_file.error().kind, CoreError::Kind::Io);
}

}  // namespace
}  // namespace lekta
