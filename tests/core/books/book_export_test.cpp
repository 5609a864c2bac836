/*
 * Tests copying a library book to a place the user picks. The destination is checked first: it
 * must not lie in the library, be the source itself, or be something other than a regular file.
 * Then the copy is written with the edited metadata, and a note comes back when the edits could
 * not be applied. The path and file name helpers behind these checks are tested at the end. The
 * tests share a fixture with a real folder tree, because links and .. only have meaning on disk.
 */
#include "core/books/book_export.hpp"

#include "core/books/zip.hpp"

#include "run_tool.hpp"
#include "temp_folder.hpp"
#include "zip_builder.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

namespace lekta {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::TempFolder;
using testing::write_whole_file;

// The title sits in a real metadata element, so that an export can rewrite it and the tests can
// look for the new text.
const std::string kOpf =
    "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">\n"
    "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n    "
    "<dc:title>Saltmarsh</dc:title>\n  </metadata>\n"
    "  <manifest>\n  </manifest>\n</package>\n";

// A library folder /…/books with one stored EPUB, and a folder books-old beside it.
struct ExportCase {
    // Declared first because the paths below are built from it in declaration order; it is also
    // destroyed last.
    TempFolder root;
    fs::path library = root / "books";
    // The name begins with the library folder's own name, so a plain string prefix test would
    // wrongly place it inside the library.
    fs::path beside = root / "books-old";
    fs::path stored = library / "books" / "ab" / "book.epub";
    Book book;
    BookFile file;

    ExportCase() {
        fs::create_directories(stored.parent_path());
        fs::create_directories(beside);
        testing::write_epub(stored, "content.opf", kOpf);
        book.metadata.title = "Saltmarsh";
        book.metadata.authors = {"Ada Brook", "Someone Else"};
        file.path = stored.string();
        file.format = Format::epub;
        file.protection = Protection::none;
    }

    // The outer result tells whether a copy was made; the optional inside holds a note about it,
    // or nothing when there is nothing to report.
    CoreResult<std::optional<std::string>> export_to(const fs::path& destination) const {
        return export_book_to(book, file, destination, library);
    }
};

// The folder of the destination is judged before the file. That is why link.txt, which sits
// outside but leads to a library file, gets the message about the file, while notes.txt itself
// gets the one about the folder. A bare name has no folder to resolve and ends in ENOENT.
TEST(BookExport, RefusedDestinations) {
    ExportCase c;
    write_whole_file(c.library / "notes.txt", "library file");
    fs::create_symlink(c.library / "notes.txt", c.beside / "link.txt");
    const std::string folder_message(kFolderInLibraryText);
    const struct {
        const char* name;
        fs::path destination;
        CoreError error;
    } cases[] = {
        {"empty", "", CoreError::invalid(std::string(kChooseFileNameText))},
        {"root alone", "/", CoreError::invalid(std::string(kChooseFileNameText))},
        {"bare file name", "book.epub", CoreError::io(ENOENT)},
        {"folder that does not exist", c.beside / "absent" / "book.epub", CoreError::io(ENOENT)},
        {"new file in the library folder", c.library / "copy.epub",
         CoreError::invalid(folder_message)},
        {"new file below the library folder", c.library / "books" / "copy.epub",
         CoreError::invalid(folder_message)},
        {"existing file of the library", c.library / "notes.txt",
         CoreError::invalid(folder_message)},
        {"the book's own stored file", c.stored, CoreError::invalid(folder_message)},
        {"the library's folder through ..", c.beside / ".." / "books" / "x.epub",
         CoreError::invalid(folder_message)},
        {"link into the library", c.beside / "link.txt",
         CoreError::invalid(std::string(kFileInLibraryText))},
    };
    for (const auto& test : cases) {
        const auto result = c.export_to(test.destination);
        ASSERT_FALSE(result.has_value()) << test.name;
        EXPECT_EQ(result.error(), test.error) << test.name;
    }
    // A refusal must come before anything is written, so the existing file keeps its text and no
    // new one appears.
    EXPECT_EQ(read_whole_file(c.library / "notes.txt"), "library file");
    EXPECT_FALSE(fs::exists(c.library / "copy.epub"));
}

// The copy is renamed over what is there, so only a regular file may be there: as root, a
// device node or a pipe would otherwise become a regular file.
TEST(BookExport, ExistingDestinationsThatAreNotFilesAreRefused) {
    ExportCase c;
    fs::create_directories(c.beside / "folder");
    // The mode lets the owner read and write the pipe; the assertion stops the test early where
    // pipes cannot be made.
    ASSERT_EQ(::mkfifo((c.beside / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", c.beside / "device");
    fs::create_symlink(c.beside / "folder", c.beside / "folder-link");
    // The target does not exist, so a check that follows links sees nothing there; the link itself
    // must still count as an occupied place.
    fs::create_symlink(c.beside / "nowhere", c.beside / "dangling");
    for (const char* name : {"folder", "pipe", "device", "folder-link", "dangling"}) {
        const auto result = c.export_to(c.beside / name);
        ASSERT_FALSE(result.has_value()) << name;
        EXPECT_EQ(result.error(), CoreError::invalid(std::string(kNotAFileText))) << name;
    }
    // The error alone would not prove that the objects were left in place, so their types are
    // looked at again.
    EXPECT_TRUE(fs::is_fifo(c.beside / "pipe"));
    EXPECT_TRUE(fs::is_symlink(c.beside / "device"));
    EXPECT_TRUE(fs::is_symlink(c.beside / "dangling"));
    // A link to a regular file outside the library is a file.
    write_whole_file(c.beside / "old.epub", "unrelated");
    fs::create_symlink(c.beside / "old.epub", c.beside / "file-link");
    EXPECT_TRUE(c.export_to(c.beside / "file-link").has_value());
}

// The library check cannot catch this case, since the source lies outside; the source and the
// destination have to be compared as files.
TEST(BookExport, BookFileOutsideTheLibraryCannotBeItsOwnDestination) {
    ExportCase c;
    const auto outside = c.beside / "kept.epub";
    fs::copy_file(c.stored, outside);
    BookFile file = c.file;
    file.path = outside.string();
    // The second spelling differs as text but names the same file, so comparing strings would not
    // be enough.
    for (const auto& destination : {outside, c.beside / "." / "kept.epub"}) {
        const auto result = export_book_to(c.book, file, destination, c.library);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), CoreError::invalid(std::string(kFileItselfText)));
    }
    // So is it when the library folder cannot be resolved, and then even inside it.
    const auto missing_library = c.root / "gone";
    // With no library folder to compare against, the folder check lets the path through, and the
    // comparison with the source is what still protects the stored file.
    const auto result = export_book_to(c.book, c.file, c.stored, missing_library);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), CoreError::invalid(std::string(kFileItselfText)));
}

TEST(BookExport, WritesBesideTheLibraryAndOverwritesAnUnrelatedFile) {
    ExportCase c;
    const auto stored_bytes = read_whole_file(c.stored);
    write_whole_file(c.beside / "old.epub", "unrelated");
    // The title now differs from the one in the stored file, so finding it in the copy proves that
    // the edits were written.
    c.book.metadata.title = "Salt Marsh";
    // One destination exists and the other does not, covering both overwriting and creating.
    for (const auto& destination : {c.beside / "old.epub", c.beside / "new.epub"}) {
        const auto result = c.export_to(destination);
        ASSERT_TRUE(result.has_value()) << destination << ": " << result.error().message;
        // No note: the edits went into the copy.
        EXPECT_EQ(*result, std::nullopt);
        const auto archive = ZipArchive::open(destination);
        ASSERT_TRUE(archive.has_value());
        EXPECT_NE(archive->read_text("content.opf")->find("<dc:title>Salt Marsh</dc:title>"),
                  std::string::npos);
    }
    // The library's own file is only read.
    EXPECT_EQ(read_whole_file(c.stored), stored_bytes);
}

// A blank title cannot be written into the package document. The export still succeeds, with a
// byte-for-byte copy of the stored file and a sentence telling the user why the edits are absent.
TEST(BookExport, NoteOfTheCopyIsTheResult) {
    ExportCase c;
    c.book.metadata.title = " ";
    const auto result = c.export_to(c.beside / "out.epub");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, "\" \" was copied without your edits: Title cannot be empty.");
    EXPECT_EQ(read_whole_file(c.beside / "out.epub"), read_whole_file(c.stored));
}

TEST(BookExport, MissingBookFileIsAnIoError) {
    ExportCase c;
    fs::remove(c.stored);
    const auto result = c.export_to(c.beside / "out.epub");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), CoreError::io(ENOENT));
    // A failed export must not leave an empty or partial file behind.
    EXPECT_FALSE(fs::exists(c.beside / "out.epub"));
}

TEST(BookExport, FolderChecks) {
    ExportCase c;
    EXPECT_TRUE(check_folder_outside_library(c.beside, c.library).has_value());
    // The parent of the library is allowed: being above the library is not being inside it.
    EXPECT_TRUE(check_folder_outside_library(c.root.path(), c.library).has_value());
    // A library that does not exist contains nothing, so this passes.
    EXPECT_TRUE(check_folder_outside_library(c.library, c.root / "gone").has_value());
    for (const auto& inside : {c.library, c.library / "books", c.beside / ".." / "books" / "."}) {
        EXPECT_EQ(check_folder_outside_library(inside, c.library),
                  std::unexpected(CoreError::invalid(std::string(kFolderInLibraryText))))
            << inside;
    }
    // The link's own path is outside; only resolving it shows that files written there would land
    // in the library.
    fs::create_directory_symlink(c.library / "books", c.beside / "into");
    EXPECT_EQ(check_folder_outside_library(c.beside / "into", c.library),
              std::unexpected(CoreError::invalid(std::string(kFolderInLibraryText))));
    // Here it is the chosen folder that is missing, which is an error and not a pass.
    EXPECT_EQ(check_folder_outside_library(c.root / "gone", c.library),
              std::unexpected(CoreError::io(ENOENT)));
}

// A folder counts as inside itself, and everything absolute is inside the root. books2 is not
// inside books although the text begins the same way.
TEST(BookExport, PathsCompareComponentByComponent) {
    EXPECT_TRUE(path_is_inside("/data/books", "/data/books"));
    EXPECT_TRUE(path_is_inside("/data/books/x", "/data/books"));
    EXPECT_FALSE(path_is_inside("/data/books2/x", "/data/books"));
    EXPECT_FALSE(path_is_inside("/data", "/data/books"));
    EXPECT_TRUE(path_is_inside("/data", "/"));

    // The parent is found by dropping the last component of the text, so /a/.. gives /a and not
    // the root. An empty string means a relative path of one component, while no value means there
    // is nothing to drop, as for / or an empty path.
    const struct {
        const char* path;
        std::optional<std::string> parent;
    } parents[] = {
        {"/a/b", "/a"},      {"/a", "/"},          {"a", ""},
        {"a/b/", "a"},       {"a/.", ""},          {"./a", "."},
        {"..", ""},          {"/a/..", "/a"},      {"/a//b/./c", "/a/b"},
        {"/", std::nullopt}, {"//", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : parents) EXPECT_EQ(lexical_parent(c.path), c.parent) << c.path;
}

// Only the first author is named, and the separator goes away with the authors. Colons and slashes
// become dashes, so "Tides: 1/2" cannot be taken for a folder and a file. A blank title falls back
// to a fixed word, so the stem is never empty here.
TEST(BookExport, FileStem) {
    Book book;
    book.metadata.title = "Saltmarsh";
    book.metadata.authors = {"Ada Brook", "Someone Else"};
    EXPECT_EQ(book_file_stem(book), "Saltmarsh - Ada Brook");
    book.metadata.authors.clear();
    EXPECT_EQ(book_file_stem(book), "Saltmarsh");
    book.metadata.title = "Tides: 1/2";
    EXPECT_EQ(book_file_stem(book), "Tides- 1-2");
    book.metadata.title = " ";
    EXPECT_EQ(book_file_stem(book), "Untitled");
}

}  // namespace
}  // namespace lekta
