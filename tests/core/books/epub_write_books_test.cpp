// EPUB copies of books made by pandoc and calibre, checked with epubcheck and read back
// with calibre's ebook-meta.

#include "core/books/epub_write.hpp"

#include "core/books/epub.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

namespace lekta {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::run_tool;
using testing::shell_quote;
using testing::TempFolder;
using testing::write_whole_file;

const fs::path kBooks = LEKTA_FIXTURES_DIR;
// Both of the first two tests go through this list, and the first asserts that a cover entry is
// found, so a book added here must have a cover.
const char* const kFixtureBooks[] = {"pandoc-epub2.epub", "pandoc-epub3.epub", "calibre.epub"};

// Builds a Book whose metadata is just what the EPUB itself holds, so that a copy made from it has
// nothing to change until a test edits a field or sets a cover. A failed read is reported with
// EXPECT, because ASSERT cannot return from a function with a value; the caller then goes on with
// empty metadata.
Book book_of(const fs::path& path) {
    auto metadata = read_epub_metadata(path);
    EXPECT_TRUE(metadata.has_value()) << path;
    Book book;
    book.uuid = "0f0e0d0c-0b0a-0908-0706-050403020100";
    if (metadata) book.metadata = *metadata;
    return book;
}

// Format epub with protection none is the combination that lets write_epub_copy edit the package
// document.
BookFile epub_file(const fs::path& path) {
    BookFile file;
    file.path = path.string();
    file.format = Format::epub;
    file.protection = Protection::none;
    return file;
}

// The error and fatal messages of epubcheck for each file, without the file's own path and
// without line and column, so that messages of an original and its copy compare.
std::map<fs::path, std::set<std::string>> epubcheck_errors(const std::vector<fs::path>& files) {
    // The second call passes the originals of faulty copies, and that list is empty when the
    // copies have no errors. No shell is started then.
    if (files.empty()) return {};
    std::string command = "for f in";
    for (const auto& file : files) command += " " + shell_quote(file.string());
    // The checks run side by side in the background and wait holds the shell until the last has
    // ended. Each report goes to its own file beside the book, so the books must lie in a folder
    // that can be written to.
    command +=
        "; do java -jar /usr/share/java/epubcheck.jar \"$f\" > \"$f.check\" 2>&1 & done; wait";
    run_tool(command);
    std::map<fs::path, std::set<std::string>> errors;
    // Matches a pair of numbers such as (12,34) or (-1,-1), but not a message code in parentheses.
    // "ERROR(RSC-005): /tmp/x/a.epub/content.opf(12,34): text" ends up as "ERROR(RSC-005):
    // BOOK/content.opf: text".
    const std::regex position(R"(\(-?\d+,-?\d+\))");
    for (const auto& file : files) {
        const auto report = read_whole_file(file.string() + ".check");
        // A report without this word means that epubcheck did not get through. Without the check,
        // a missing Java would look like a book with no errors.
        EXPECT_NE(report.find("Messages:"), std::string::npos) << report;
        std::size_t start = 0;
        // The entry is made even when no error follows, because the callers look files up with
        // at(), which throws for an absent key.
        auto& found = errors[file];
        while (start < report.size()) {
            auto end = report.find('\n', start);
            if (end == std::string::npos) end = report.size();
            std::string line = report.substr(start, end - start);
            start = end + 1;
            if (!line.starts_with("ERROR") && !line.starts_with("FATAL")) continue;
            // Repeats until the path is gone, since one message may name it more than once. The
            // loop ends because the short word put in cannot contain the path.
            for (auto at = line.find(file.string()); at != std::string::npos;
                 at = line.find(file.string())) {
                line.replace(at, file.string().size(), "BOOK");
            }
            // A set keeps one copy of messages that differ only in position, so the comparison is
            // by what is wrong and not by how often.
            found.insert(std::regex_replace(line, position, ""));
        }
    }
    return errors;
}

// ebook-meta's fields of a book ("Title", "Author(s)", ...), and its cover written to a file.
std::map<std::string, std::string> calibre_fields(const fs::path& book, const fs::path& cover_out) {
    // An empty configuration folder keeps the settings of whoever runs the test out of the result.
    // It has to live until ebook-meta has finished.
    TempFolder config;
    const auto report = run_tool("CALIBRE_CONFIG_DIRECTORY=" + shell_quote(config.path().string()) +
                                 " ebook-meta " + shell_quote(book.string()) + " --get-cover=" +
                                 shell_quote(cover_out.string()) + " 2>/dev/null");
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start < report.size()) {
        auto end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(start, end - start);
        start = end + 1;
        // Splits at the first separator, so a value may hold " : " itself. "Title      :
        // Saltmarsh" gives the key "Title", once its padding is cut off, and the value
        // "Saltmarsh". Lines without a separator are skipped.
        const auto colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        auto key = line.substr(0, colon);
        key.erase(key.find_last_not_of(' ') + 1);
        fields[key] = line.substr(colon + 3);
    }
    return fields;
}

// Metadata and cover are both taken from the source book, so the library and the EPUB agree and
// the writer must find nothing to edit. Comparing whole files also catches an archive that was
// rewritten with equal contents.
TEST(EpubCopyOfRealBooks, UnchangedMetadataAndCoverGiveAByteIdenticalCopy) {
    TempFolder folder;
    for (const char* name : kFixtureBooks) {
        const auto source = kBooks / name;
        Book book = book_of(source);
        // The book's cover file holds the image the EPUB already has.
        const auto archive = ZipArchive::open(source);
        ASSERT_TRUE(archive.has_value());
        const auto opf_path = read_opf_path(*archive);
        const auto cover_entry =
            find_epub_cover(*archive, *archive->read_text(*opf_path), *opf_path);
        // Both layers must hold a value, or there is no image to extract and the test would prove
        // nothing about covers.
        ASSERT_TRUE(cover_entry.has_value() && cover_entry->has_value()) << name;
        // The image is written under this one name whatever its format, and each round overwrites
        // the last.
        write_whole_file(folder / "cover.jpg",
                         *archive->read(*archive->find(**cover_entry), kMaxEntryBytes));
        book.cover_path = (folder / "cover.jpg").string();

        const auto destination = folder / name;
        const auto result = write_epub_copy(book, epub_file(source), destination);
        ASSERT_TRUE(result.has_value()) << name << ": " << result.error().message;
        // No note means that nothing the library asked for was left out of the copy.
        EXPECT_EQ(*result, std::nullopt) << name;
        EXPECT_EQ(read_whole_file(destination), read_whole_file(source)) << name;
    }
}

TEST(EpubCopyOfRealBooks, EditedCopiesStayValidAndCarryTheEdits) {
    TempFolder folder;
    const auto cover = folder / "new-cover.png";
    // The PNG24: prefix fixes the output as true-colour PNG. The test later compares these bytes
    // with the cover that calibre extracts.
    run_tool("convert -size 40x60 xc:teal PNG24:" + shell_quote(cover.string()));
    // Besides the fixture books, two without any cover, which get one added.
    std::vector<fs::path> sources;
    for (const char* name : kFixtureBooks) sources.push_back(kBooks / name);
    for (const char* format : {"epub2", "epub3"}) {
        const auto made = folder / (std::string("no-cover-") + format + ".epub");
        // Pandoc runs inside the source folder so that relative names in book.md resolve. The
        // format in the output name keeps the two books apart.
        run_tool("cd " + shell_quote((kBooks / "src").string()) + " && pandoc book.md -t " +
                 format + " -o " + shell_quote(made.string()));
        sources.push_back(made);
    }
    std::vector<fs::path> checked;
    for (const auto& source : sources) {
        const auto name = source.filename().string();
        Book book = book_of(source);
        // One copy carries all these edits at once. The ampersand in the publisher must be escaped
        // in the XML and come back as a plain one.
        book.metadata.title = "Saltmarsh Revisited";
        book.metadata.authors = {"Ada Brook", "Someone Else"};
        book.metadata.series = "Saltmarsh";
        book.metadata.series_index = 3.5;
        book.metadata.tags = {"Tides", "Harbours"};
        book.metadata.published = "1999-12-31";
        book.metadata.language = "pl";
        book.metadata.publisher = "Gull & Tern";
        book.cover_path = cover.string();

        const auto original = folder / ("original-" + name);
        const auto edited = folder / ("edited-" + name);
        // The copy of the original serves only epubcheck, which leaves its report beside the file;
        // the edit reads the source itself.
        fs::copy_file(source, original);
        const auto result = write_epub_copy(book, epub_file(source), edited);
        ASSERT_TRUE(result.has_value()) << name << ": " << result.error().message;
        EXPECT_EQ(*result, std::nullopt) << name;
        checked.push_back(edited);

        // A field that calibre does not report makes at() throw, which fails the test as a wrong
        // value would.
        const auto fields = calibre_fields(edited, folder / (name + ".cover"));
        EXPECT_EQ(fields.at("Title"), "Saltmarsh Revisited") << name;
        EXPECT_EQ(fields.at("Author(s)"), "Ada Brook & Someone Else") << name;
        EXPECT_EQ(fields.at("Series"), "Saltmarsh #3.5") << name;
        EXPECT_EQ(fields.at("Tags"), "Tides, Harbours") << name;
        // Only the start is compared because calibre prints a time after the date.
        EXPECT_TRUE(fields.at("Published").starts_with("1999-12-31"))
            << name << ": " << fields.at("Published");
        // The two-letter code "pl" that was written comes back from calibre as the three-letter
        // "pol".
        EXPECT_EQ(fields.at("Languages"), "pol") << name;
        EXPECT_EQ(fields.at("Publisher"), "Gull & Tern") << name;
        EXPECT_EQ(read_whole_file(folder / (name + ".cover")), read_whole_file(cover)) << name;
        // What the library reads back from the copy is what it wrote.
        const auto reread = read_epub_metadata(edited);
        ASSERT_TRUE(reread.has_value());
        EXPECT_EQ(reread->title, "Saltmarsh Revisited");
        EXPECT_EQ(reread->authors, book.metadata.authors);
        EXPECT_EQ(reread->series, "Saltmarsh");
        EXPECT_EQ(reread->series_index, 3.5);
        // Identifiers were not edited, so the copy must still have those of the source.
        EXPECT_EQ(reread->identifiers, book_of(source).metadata.identifiers);
    }
    // The originals are checked only where a copy has errors: each check takes seconds.
    auto errors = epubcheck_errors(checked);
    std::vector<fs::path> originals;
    for (const auto& [edited, found] : errors) {
        // The 7 is the length of "edited-": "edited-calibre.epub" gives "calibre.epub" and then
        // "original-calibre.epub". It must change together with the prefixes used when the files
        // were made.
        if (!found.empty())
            originals.push_back(edited.parent_path() /
                                ("original-" + edited.filename().string().substr(7)));
    }
    // The keys of the two maps differ by their prefix, so merging drops no result.
    errors.merge(epubcheck_errors(originals));
    for (const auto& source : sources) {
        const auto name = source.filename().string();
        const auto& after = errors.at(folder / ("edited-" + name));
        // This must come before the lookup of the original, which was not checked if the copy is
        // clean; at() would throw.
        if (after.empty()) continue;
        const auto& before = errors.at(folder / ("original-" + name));
        // Errors the source already had are allowed, and so are errors that vanished. Only a
        // message the original lacks fails the test.
        for (const auto& error : after) {
            EXPECT_TRUE(before.contains(error)) << name << " has a new error: " << error;
        }
    }
}

// Either outcome is accepted for each book, since it depends on which part is damaged. What may
// not happen is an error result, or a copy that lacks the new title without saying so.
TEST(EpubCopyOfRealBooks, DamagedBooksGiveAnEditedCopyOrAByteCopyWithANote) {
    TempFolder folder;
    for (const char* name :
         {"truncated.epub", "bad-local-header.epub", "bad-crc.epub", "symlink.epub",
          "huge-entries.epub", "not-a-zip.epub", "zip-encrypted-manifest.epub"}) {
        const auto source = kBooks / name;
        Book book;
        book.metadata.title = "Changed Title";
        const auto destination = folder / name;
        const auto result = write_epub_copy(book, epub_file(source), destination);
        ASSERT_TRUE(result.has_value()) << name << ": " << result.error().message;
        // A note is present, so the edit was given up: the note names the library's title, and the
        // copy must equal the damaged source byte for byte.
        if (*result) {
            EXPECT_TRUE((*result)->starts_with("\"Changed Title\" was copied without your edits: "))
                << **result;
            EXPECT_EQ(read_whole_file(destination), read_whole_file(source)) << name;
        } else {
            // Without a note the edit must have worked, so the copy has to be readable and show
            // the new title.
            const auto metadata = read_epub_metadata(destination);
            ASSERT_TRUE(metadata.has_value()) << name << ": " << metadata.error().message;
            EXPECT_EQ(metadata->title, "Changed Title") << name;
        }
    }
}

}  // namespace
}  // namespace lekta
