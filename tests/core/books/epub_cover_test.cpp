/*
 * Tests replacing the cover image of an EPUB. The replacement takes a scanned package document,
 * the open archive and an image file; it records text changes in the edit and returns the archive
 * entry to write with its bytes, or nothing when the image is already the cover. The fixture
 * builds a small EPUB, runs the replacement and renders the edited document, so that tests can
 * compare whole texts. They cover reusing an existing cover item, adding a new one in the EPUB 2
 * and EPUB 3 manner, and failures that must leave the edit untouched.
 */
#include "core/books/epub_cover.hpp"

#include "run_tool.hpp"
#include "temp_folder.hpp"
#include "zip_builder.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lekta {
namespace {

using testing::TempFolder;
using testing::write_epub;
using testing::write_whole_file;

// These are not real images: a recognised signature followed by plain text is enough, as nothing
// here decodes them. The two JPEGs share a format but differ in content, which separates "same
// type" from "same image".
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg image";
const std::string kOtherJpeg = std::string("\xFF\xD8\xFF\xDB", 4) + "another jpeg";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png image";
const std::string kGif = "GIF89a gif image";

// Metadata and manifest lines go in at the end of their sections and must bring their own
// indentation and newline, because the results are compared character by character. The page item
// with the id "text" is present in each package built here.
std::string package(const std::string& version, const std::string& metadata,
                    const std::string& manifest) {
    return "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"" +
           version +
           "\">\n  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n    "
           "<dc:title>T</dc:title>\n" +
           metadata +
           "  </metadata>\n  <manifest>\n    <item id=\"text\" href=\"text.xhtml\" "
           "media-type=\"application/xhtml+xml\"/>\n" +
           manifest + "  </manifest>\n</package>\n";
}

// The package document with an item inserted just before </manifest>, as the cover
// replacement inserts it.
std::string with_new_item(std::string text, const std::string& item) {
    const auto at = text.find("</manifest>");
    // The item lands after the two spaces that indented the end tag and pushes that tag to a new
    // line without indentation. Expected texts depend on this exact layout.
    text.insert(at, item + "\n");
    return text;
}

// An EPUB with this package document and entries, and a cover file with these bytes.
struct CoverCase {
    TempFolder folder;
    std::string opf_path;
    // Optional because an archive comes from open(), which can fail, and so cannot be set up in
    // the initialiser list.
    std::optional<ZipArchive> archive;
    // Collects the changes to the package document; replace() adds to it and text() renders it.
    OpfEdit edit;

    CoverCase(const std::string& opf, std::vector<testing::ZipEntrySpec> entries,
              const std::string& path_of_opf = "OEBPS/content.opf")
        : opf_path(path_of_opf) {
        write_epub(folder / "book.epub", opf_path, opf, std::move(entries));
        auto opened = ZipArchive::open(folder / "book.epub");
        // An ASSERT macro returns from the function it is in, which a constructor does not allow,
        // so EXPECT is used.
        EXPECT_TRUE(opened.has_value());
        archive.emplace(std::move(*opened));
        // The scan works on the same text that was put into the archive, so the edit and the
        // archive describe one book.
        auto scanned = scan_opf(opf);
        EXPECT_TRUE(scanned.has_value());
        edit = std::move(*scanned);
    }

    CoreResult<std::optional<CoverEdit>> replace(const std::string& image,
                                                 const std::string& name = "new.jpg") {
        // The image goes through a real file because the replacement takes a path. The name can be
        // chosen to show that the extension has no say in the format.
        write_whole_file(folder / name, image);
        return replace_epub_cover(edit, *archive, opf_path, folder / name);
    }

    // Renders without altering the edit, so a test can call it before and after a replacement.
    std::string text() const { return *apply_splices(edit); }
};

TEST(EpubCoverFormat, RecognisedByTheFirstBytesAlone) {
    EXPECT_EQ(recognize_cover_image(kJpeg)->media_type, "image/jpeg");
    // Three bytes are enough for a JPEG; the fourth differs between variants, as in the two
    // samples above.
    EXPECT_EQ(recognize_cover_image("\xFF\xD8\xFF")->extension, "jpg");
    EXPECT_EQ(recognize_cover_image(kPng)->extension, "png");
    EXPECT_EQ(recognize_cover_image("GIF8")->media_type, "image/gif");
    // Explicit lengths keep the NUL bytes inside the strings. Besides unsupported formats, the
    // list has signatures cut one byte short and the empty file.
    for (const std::string& refused :
         {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), std::string("BM\x36\0\0\0", 6),
          std::string("\xFF\xD8"), std::string("\x89PN"), std::string()}) {
        EXPECT_FALSE(recognize_cover_image(refused).has_value());
    }
}

TEST(EpubCover, SameImageGivesNothing) {
    CoverCase c(package("3.0", "",
                        "    <item id=\"c\" href=\"images/cover.jpg\" media-type=\"image/jpeg\" "
                        "properties=\"cover-image\"/>\n"),
                {{"OEBPS/images/cover.jpg", kJpeg}});
    const auto original = c.text();
    const auto result = c.replace(kJpeg);
    ASSERT_TRUE(result.has_value());
    // Success with an empty optional: the archive needs no new entry, and the document must not
    // change either.
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(c.text(), original);
}

TEST(EpubCover, SameMediaTypeReplacesTheEntryOnly) {
    CoverCase c(package("3.0", "",
                        "    <item id=\"c\" href=\"images/cover.jpg\" media-type=\"image/jpeg\" "
                        "properties=\"cover-image\"/>\n"),
                {{"OEBPS/images/cover.jpg", kJpeg}});
    const auto original = c.text();
    // A JPEG is a JPEG whatever its file is called.
    const auto result = c.replace(kOtherJpeg, "cover.png");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(**result, (CoverEdit{"OEBPS/images/cover.jpg", kOtherJpeg}));
    // The item already declares image/jpeg and keeps its href, so only the entry's bytes are new
    // and the package document stays as it was.
    EXPECT_EQ(c.text(), original);
}

TEST(EpubCover, OtherFormatRewritesTheItemTag) {
    // The single-quoted value holding a double quote is written in double quotes, escaped.
    const std::string item_before =
        "<item id='c' media-type=\"image/jpeg\" href=\"images/cover.jpg\" title='say \"cheese\"'\n"
        "      properties=\"cover-image\"/>";
    CoverCase c(package("3.0", "", "    " + item_before + "\n"),
                {{"OEBPS/images/cover.jpg", kJpeg}});
    const auto result = c.replace(kPng);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(**result, (CoverEdit{"OEBPS/images/cover.jpg", kPng}));
    // The whole start tag is written anew: the old media-type is dropped and the new one comes
    // last, the line break between attributes becomes a space, and the other attributes keep their
    // order.
    EXPECT_EQ(
        c.text(),
        package("3.0", "",
                "    <item id=\"c\" href=\"images/cover.jpg\" title=\"say &quot;cheese&quot;\" "
                "properties=\"cover-image\" media-type=\"image/png\"/>\n"));
}

TEST(EpubCover, ItemWrittenWithAnEndTagKeepsIt) {
    CoverCase c(package("2.0", "    <meta name=\"cover\" content=\"c\"/>\n",
                        "    <opf:item id=\"c\" href=\"../Images/c%201.gif\" "
                        "media-type=\"image/gif\"></opf:item>\n"),
                {{"Images/c 1.gif", kGif}});
    const auto result = c.replace(kJpeg);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    // The href is relative to the package document's folder and percent-encoded: from OEBPS/,
    // ../Images/c%201.gif leads to the entry "Images/c 1.gif". The entry keeps its .gif name
    // although it now holds a JPEG, since the declared media type is what changes.
    EXPECT_EQ((*result)->entry, "Images/c 1.gif");
    EXPECT_EQ(c.text(), package("2.0", "    <meta name=\"cover\" content=\"c\"/>\n",
                                "    <opf:item id=\"c\" href=\"../Images/c%201.gif\" "
                                "media-type=\"image/jpeg\"></opf:item>\n"));
}

// In EPUB 2 a cover is a meta element whose content is the id of a manifest item, so two
// insertions are needed and their ids must agree. The new entry goes beside the package document.
TEST(EpubCover, AddedToAnEpub2WithoutCover) {
    CoverCase c(package("2.0", "", ""), {});
    const auto result = c.replace(kJpeg);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(**result, (CoverEdit{"OEBPS/lekta-cover.jpg", kJpeg}));
    EXPECT_EQ(c.text(),
              with_new_item(
                  package("2.0", "    <meta name=\"cover\" content=\"lekta-cover\"/>\n", ""),
                  "<item id=\"lekta-cover\" href=\"lekta-cover.jpg\" media-type=\"image/jpeg\"/>"));
}

// EPUB 3 marks the item itself with the cover-image property. The EPUB 2 meta is written as well,
// so readers that know only the older way still find the cover.
TEST(EpubCover, AddedToAnEpub3WithoutCover) {
    CoverCase c(package("3.0", "", ""), {});
    const auto result = c.replace(kPng);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)->entry, "OEBPS/lekta-cover.png");
    EXPECT_EQ(
        c.text(),
        with_new_item(package("3.0", "    <meta name=\"cover\" content=\"lekta-cover\"/>\n", ""),
                      "<item id=\"lekta-cover\" href=\"lekta-cover.png\" media-type=\"image/png\" "
                      "properties=\"cover-image\"/>"));
}

// The id must be unique in the whole document, not just in the manifest: an identifier element
// holds lekta-cover, so the id becomes lekta-cover-2. The file name starts from that id, and with
// lekta-cover-2.jpg and lekta-cover-2-2.jpg taken it ends as lekta-cover-2-3.jpg.
TEST(EpubCover, FreshIdAndHrefAvoidWhatIsThere) {
    CoverCase c(package("2.0", "    <dc:identifier id=\"lekta-cover\">x</dc:identifier>\n", ""),
                {{"OEBPS/lekta-cover-2.jpg", "a"}, {"OEBPS/lekta-cover-2-2.jpg", "b"}});
    const auto result = c.replace(kJpeg);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)->entry, "OEBPS/lekta-cover-2-3.jpg");
    EXPECT_NE(c.text().find("<item id=\"lekta-cover-2\" href=\"lekta-cover-2-3.jpg\""),
              std::string::npos);
    // The meta has to carry the id, not the file name, which differ here.
    EXPECT_NE(c.text().find("<meta name=\"cover\" content=\"lekta-cover-2\"/>"), std::string::npos);
}

// The meta names the page item, whose media type is XHTML, so overwriting that entry would destroy
// a page of the book. Both cover metas go, with and without a prefix, leaving one that points at
// the new item.
TEST(EpubCover, CoverMetaPointingAtAPageGetsANewItem) {
    // The old meta is replaced by the new one (its refinements go with it); the page stays.
    CoverCase c(package("2.0",
                        "    <meta name=\"cover\" content=\"text\" id=\"m\"/>\n"
                        "    <meta refines=\"#m\" property=\"x\">y</meta>\n"
                        "    <opf:meta name=\"cover\" content=\"text\"/>\n",
                        ""),
                {{"OEBPS/text.xhtml", "<html/>"}});
    const auto result = c.replace(kJpeg);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)->entry, "OEBPS/lekta-cover.jpg");
    EXPECT_EQ(c.text(),
              with_new_item(
                  package("2.0", "    <meta name=\"cover\" content=\"lekta-cover\"/>\n", ""),
                  "<item id=\"lekta-cover\" href=\"lekta-cover.jpg\" media-type=\"image/jpeg\"/>"));
}

TEST(EpubCover, PackageDocumentAtTheRoot) {
    CoverCase c(package("2.0", "", ""), {}, "content.opf");
    const auto result = c.replace(kGif);
    ASSERT_TRUE(result.has_value());
    // With no folder in the package document's path, the entry name must not gain a leading slash.
    EXPECT_EQ((*result)->entry, "lekta-cover.gif");
}

TEST(EpubCover, FailuresLeaveTheEditAsItWas) {
    const std::string svg_cover =
        "    <item id=\"c\" href=\"c.svg\" media-type=\"image/svg+xml\" "
        "properties=\"cover-image\"/>\n";
    // The last two cases reach different depths: a declared cover whose entry is absent is
    // reported by its href, and a self-closed manifest has no end tag before which an item could
    // be inserted.
    const struct {
        const char* name;
        std::string opf;
        std::vector<testing::ZipEntrySpec> entries;
        std::string image;
        CoreError::Kind kind;
        std::string message;
    } cases[] = {
        {"webp",
         package("3.0", "", ""),
         {},
         std::string("RIFF\0\0\0\0WEBP", 12),
         CoreError::Kind::Invalid,
         std::string(kCoverFormatText)},
        {"two bytes",
         package("3.0", "", ""),
         {},
         "\xFF\xD8",
         CoreError::Kind::Invalid,
         std::string(kCoverFormatText)},
        {"drawing",
         package("3.0", "", svg_cover),
         {{"OEBPS/c.svg", "<svg/>"}},
         kJpeg,
         CoreError::Kind::Invalid,
         std::string(kCoverDrawingText)},
        {"missing cover entry",
         package("3.0", "", svg_cover),
         {},
         kJpeg,
         CoreError::Kind::Invalid,
         "cover 'c.svg' is declared but missing from the EPUB"},
        {"no end of manifest",
         "<package "
         "version=\"3.0\"><metadata><dc:title>T</dc:title></metadata><manifest/></package>",
         {},
         kJpeg,
         CoreError::Kind::Invalid,
         std::string(kNoManifestText)},
    };
    for (const auto& c : cases) {
        CoverCase cover(c.opf, c.entries);
        // The rendered text is compared as well as the error, because a change recorded before the
        // failure would otherwise slip into a later save.
        const auto before = cover.text();
        const auto result = cover.replace(c.image);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name;
        EXPECT_EQ(result.error().message, c.message) << c.name;
        EXPECT_EQ(cover.text(), before) << c.name;
        // Files to be added are held apart from the text, so they need their own check.
        EXPECT_TRUE(cover.edit.additions.empty()) << c.name;
    }
}

TEST(EpubCover, UnreadableCoverFileIsAnIoError) {
    CoverCase c(package("3.0", "", ""), {});
    // Called directly, as the fixture's replace() would first create the image file.
    const auto result = replace_epub_cover(c.edit, *c.archive, c.opf_path, c.folder / "absent.jpg");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), CoreError::io(ENOENT));
}

}  // namespace
}  // namespace lekta
