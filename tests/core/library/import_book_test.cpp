/*
 * Puts files through import_book_file and checks that three things agree: the returned Book, the
 * rows in books and files, and the files on disk. Copies are filed by content, at books/, the
 * first two digits of the SHA-256, then the whole digest with an extension, so the same bytes
 * under any name lead back to the first book. receive_book_file and book_file_destination are also
 * driven alone, in that order. A refused import must leave no rows or files behind, while a cover
 * that cannot be had costs only a warning.
 */
#include "core/library/import_book.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/books/format.hpp"
#include "core/base/random_uuid.hpp"
#include "core/base/sha256.hpp"
#include "library_fixture.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"
#include "zip_builder.hpp"

namespace lekta {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::TempFolder;
using testing::TestLibrary;
using testing::write_whole_file;

const fs::path kBooks = LEKTA_FIXTURES_DIR;

// A fixture book copied under another name into a folder of its own.
fs::path copy_as(const TempFolder& temp, const std::string& fixture, const std::string& name) {
    // The name may hold a folder, as in "other/Renamed.txt", so the parent is made first.
    // Overwriting is allowed because a test may copy the same name twice; copy_file would
    // otherwise throw.
    const auto path = temp / name;
    fs::create_directories(path.parent_path());
    fs::copy_file(kBooks / fixture, path, fs::copy_options::overwrite_existing);
    return path;
}

// Both arguments go in as raw XML without escaping. The dc prefix is declared here, so callers can
// write dc:title and the like directly.
std::string opf_with(const std::string& metadata, const std::string& manifest = "") {
    return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
           "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
           metadata + "</metadata><manifest>" + manifest + "</manifest></package>";
}

// Every file below a folder, as paths relative to it.
std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        // Folders are left out, so an empty subfolder below books/ does not count as something
        // left behind.
        if (!item.is_directory()) found.push_back(fs::relative(item.path(), folder).string());
    }
    // The iterator's order is not fixed; sorting lets the result be compared with a literal list.
    std::sort(found.begin(), found.end());
    return found;
}

// A table name cannot be a bound parameter, so it is joined into the SQL as it stands; callers
// pass literals.
std::int64_t count_rows(TestLibrary& lib, const std::string& table) {
    return lib.integer_of("SELECT count(*) FROM " + table);
}

CoreResult<ImportOutcome> import(TestLibrary& lib, const fs::path& path) { return import_book_file(lib.library(), path); }

// One input and what its import must give. The name matters as much as the fixture, since format,
// stored extension and often the title depend on it.
struct NewBookCase {
    std::string fixture;
    std::string name;
    Format format;
    Protection protection;
    std::string title;
    std::vector<std::string> authors;
    std::string extension;
    bool cover;
};

TEST(ImportBook, NewBooksOfEveryFormat) {
    // In the rows without authors the title is the file name without its extension. The same
    // book.txt is txt as "notes.txt" but of unknown format as "notes.weird" or "README"; the last
    // has no extension and is stored as .bin.
    const std::vector<NewBookCase> cases{
        {"pandoc-epub3.epub", "Salt.epub", Format::epub, Protection::none, "The Salt Marsh Letters",
         {"Ada Brennan", "Tomas Okafor"}, "epub", true},
        {"calibre.epub", "Novel.EPUB", Format::epub, Protection::none, "The Salt Marsh Letters",
         {"Ada Brennan", "Tomas Okafor"}, "epub", true},
        {"calibre.mobi", "Salt Marsh.mobi", Format::mobi, Protection::none, "Salt Marsh", {}, "mobi", false},
        {"calibre.azw3", "Salt Marsh.azw3", Format::azw3, Protection::none, "Salt Marsh", {}, "azw3", false},
        {"book.pdf", "My Book.pdf", Format::pdf, Protection::none, "My Book", {}, "pdf", false},
        {"comic.cbz", "Comic.CBZ", Format::cbz, Protection::none, "Comic", {}, "cbz", false},
        {"book.txt", "notes.txt", Format::txt, Protection::none, "notes", {}, "txt", false},
        {"book.txt", "notes.weird", Format::unknown, Protection::unknown, "notes", {}, "weird", false},
        {"book.txt", "README", Format::unknown, Protection::unknown, "README", {}, "bin", false},
        // The package of a protected EPUB is not read: its title comes from the file name.
        {"drm-adobe.epub", "Locked Novel.epub", Format::epub, Protection::drm, "Locked Novel", {}, "epub", false},
        {"drm-rights.epub", "Rights.epub", Format::epub, Protection::drm, "Rights", {}, "epub", false},
        // An archive that does not open reads as protection unknown and is kept by its name.
        {"not-a-zip.epub", "Odd.epub", Format::epub, Protection::unknown, "Odd", {}, "epub", false},
        {"truncated.epub", "Half.epub", Format::epub, Protection::unknown, "Half", {}, "epub", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture + " as " + c.name);
        // A new library each time: book.txt appears in three cases, and in a shared library the
        // second would be answered with the first one's book. It also lets the SELECTs below do
        // without a WHERE.
        TestLibrary lib;
        TempFolder temp;
        const auto path = copy_as(temp, c.fixture, c.name);
        const auto bytes = read_whole_file(path);
        const auto sha = sha256_hex(bytes);

        const auto outcome = import(lib, path);
        ASSERT_TRUE(outcome) << core_error_display(outcome.error());
        EXPECT_TRUE(outcome->created);
        EXPECT_TRUE(outcome->warnings.empty());
        const Book& book = outcome->book;
        EXPECT_EQ(book.metadata.title, c.title);
        EXPECT_EQ(book.metadata.authors, c.authors);
        // The form of a version 4 UUID: the third group starts with 4, and the fourth with 8, 9, a
        // or b, whose two top bits are 10.
        EXPECT_TRUE(std::regex_match(book.uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << book.uuid;
        EXPECT_FALSE(book.starred);
        EXPECT_EQ(book.status, BookStatus::none);
        EXPECT_FALSE(book.rating);
        EXPECT_FALSE(book.position);

        // A digest starting with "ab12" is stored as books/ab/ab12... with the extension in lower
        // case, so "Novel.EPUB" ends in .epub.
        const std::string stored = "books/" + sha.substr(0, 2) + "/" + sha + "." + c.extension;
        ASSERT_EQ(book.files.size(), 1u);
        EXPECT_EQ(book.files[0].format, c.format);
        EXPECT_EQ(book.files[0].protection, c.protection);
        EXPECT_EQ(book.files[0].sha256, sha);
        EXPECT_EQ(book.files[0].size, static_cast<std::int64_t>(bytes.size()));
        // The Book carries the full path, the row only the part below the library folder.
        EXPECT_EQ(book.files[0].path, (lib.folder() / stored).string());
        EXPECT_EQ(lib.text_of("SELECT path FROM files"), stored);
        EXPECT_EQ(read_whole_file(lib.folder() / stored), bytes);

        if (c.cover) {
            // A cover taken from the package is named by the uuid alone, without the image digest
            // that save_cover adds.
            const std::string cover = "covers/" + book.uuid + ".jpg";
            EXPECT_EQ(lib.text_of("SELECT cover_path FROM books"), cover);
            ASSERT_TRUE(book.cover_path);
            EXPECT_EQ(*book.cover_path, (lib.folder() / cover).string());
            EXPECT_EQ(read_whole_file(lib.folder() / cover), read_whole_file(kBooks / "src/cover.jpg"));
        } else {
            EXPECT_FALSE(book.cover_path);
            EXPECT_TRUE(files_below(lib.folder() / "covers").empty());
        }
    }
}

TEST(ImportBook, EpubMetadataIsStoredAsRead) {
    TestLibrary lib;
    const auto outcome = import(lib, kBooks / "pandoc-epub2.epub");
    ASSERT_TRUE(outcome) << core_error_display(outcome.error());
    const Metadata& m = outcome->book.metadata;
    EXPECT_EQ(m.language, "en-GB");
    EXPECT_EQ(m.publisher, "Heron & Finch");
    EXPECT_EQ(m.series, "Tidewater");
    EXPECT_EQ(m.series_index, 2.0);
    EXPECT_EQ(m.tags, (std::vector<std::string>{"Letters", "Coast"}));
    EXPECT_EQ(m.published, "2019-06-14");
    // Reading the stored text back shows that the JSON in the row loses nothing the returned Book
    // has.
    const auto stored = parse_metadata_json(lib.text_of("SELECT metadata FROM books"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, m);
}

TEST(ImportBook, SameContentAnswersTheFirstBook) {
    TestLibrary lib;
    TempFolder temp;
    const auto first = import(lib, copy_as(temp, "book.pdf", "My Book.pdf"));
    ASSERT_TRUE(first);
    // The second name differs in folder, stem and extension, yet the content is the same, and
    // content alone decides.
    for (const auto& name : {"My Book.pdf", "other/Renamed.txt"}) {
        SCOPED_TRACE(name);
        const auto again = import(lib, copy_as(temp, "book.pdf", name));
        ASSERT_TRUE(again) << core_error_display(again.error());
        EXPECT_FALSE(again->created);
        EXPECT_TRUE(again->warnings.empty());
        // The whole Book is compared, so the title stays "My Book" and the format stays pdf even
        // when the file arrives as Renamed.txt.
        EXPECT_EQ(again->book, first->book);
    }
    EXPECT_EQ(count_rows(lib, "books"), 1);
    EXPECT_EQ(count_rows(lib, "files"), 1);
    EXPECT_EQ(files_below(lib.folder() / "books").size(), 1u);

    // A stored copy that has gone missing is not made again.
    fs::remove(first->book.files[0].path);
    // The digest in the files row decides, not the disk: created is false although no copy is
    // left.
    const auto after_loss = import(lib, copy_as(temp, "book.pdf", "My Book.pdf"));
    ASSERT_TRUE(after_loss);
    EXPECT_FALSE(after_loss->created);
    EXPECT_TRUE(files_below(lib.folder() / "books").empty());
}

TEST(ImportBook, ReimportedEpubRefreshesItsBook) {
    TestLibrary lib;
    const auto first = import(lib, kBooks / "pandoc-epub3.epub");
    ASSERT_TRUE(first);
    const auto id = first->book.id;
    const std::string cover = "covers/" + first->book.uuid + ".jpg";

    // Stored authors are kept; only a book without any gets the package's; other fields stay.
    lib.run("UPDATE books SET metadata = ?1 WHERE id = ?2", metadata_to_json(testing::titled("Edited", {"Me"})), id);
    // A stale value for the import to correct: importing the same EPUB again works out its
    // protection anew and updates the row.
    lib.run("UPDATE files SET protection = 'unknown'");
    auto again = import(lib, kBooks / "pandoc-epub3.epub");
    ASSERT_TRUE(again) << core_error_display(again.error());
    EXPECT_FALSE(again->created);
    EXPECT_EQ(again->book.id, id);
    EXPECT_EQ(again->book.metadata, testing::titled("Edited", {"Me"}));
    EXPECT_EQ(again->book.files[0].protection, Protection::none);
    EXPECT_EQ(lib.text_of("SELECT cover_path FROM books"), cover);

    // No authors, cover file gone: the authors and the cover come back from the package.
    lib.run("UPDATE books SET metadata = ?1 WHERE id = ?2", metadata_to_json(testing::titled("Edited")), id);
    fs::remove(lib.folder() / cover);
    again = import(lib, kBooks / "pandoc-epub3.epub");
    ASSERT_TRUE(again) << core_error_display(again.error());
    EXPECT_TRUE(again->warnings.empty());
    EXPECT_EQ(again->book.metadata.title, "Edited");
    EXPECT_EQ(again->book.metadata.authors, (std::vector<std::string>{"Ada Brennan", "Tomas Okafor"}));
    EXPECT_FALSE(again->book.metadata.series);
    // The restored cover gets the same name as before, because the name depends only on the book's
    // uuid.
    EXPECT_EQ(lib.text_of("SELECT cover_path FROM books"), cover);
    EXPECT_TRUE(fs::is_regular_file(lib.folder() / cover));
    EXPECT_EQ(count_rows(lib, "books"), 1);
}

TEST(ImportBook, EpubPackagesWithoutTitleOrCover) {
    TestLibrary lib;
    TempFolder temp;
    const auto blank = temp / "Blank Title.epub";
    // The title holds only plain spaces and an ideographic space (U+3000), so it counts as blank
    // and the file name stands in for it. The author and the language still come from the package.
    testing::write_epub(blank, "OPS/p.opf",
                        opf_with("<dc:title> \u3000 </dc:title><dc:creator>A. Writer</dc:creator><dc:language>fr</dc:language>"));
    const auto no_cover = temp / "plain.epub";
    testing::write_epub(no_cover, "p.opf", opf_with("<dc:title>Plain</dc:title>"));
    const auto lost_cover = temp / "lost.epub";
    // The manifest declares a cover, but the archive holds no such image.
    testing::write_epub(lost_cover, "OPS/p.opf", opf_with("<dc:title>Lost</dc:title>",
                                                          R"(<item id="c" href="img/c.png" properties="cover-image"/>)"));

    auto outcome = import(lib, blank);
    ASSERT_TRUE(outcome) << core_error_display(outcome.error());
    EXPECT_EQ(outcome->book.metadata.title, "Blank Title");
    EXPECT_EQ(outcome->book.metadata.authors, std::vector<std::string>{"A. Writer"});
    EXPECT_EQ(outcome->book.metadata.language, "fr");

    outcome = import(lib, no_cover);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->warnings.empty());
    EXPECT_FALSE(outcome->book.cover_path);

    outcome = import(lib, lost_cover);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->created);
    // The import still succeeds. The warning starts with the path of the source file, then gives
    // the reason with the href as the manifest has it, without the OPS/ folder.
    EXPECT_EQ(outcome->warnings,
              std::vector<std::string>{lost_cover.string() +
                                       ": imported without a cover (cover 'img/c.png' is declared but missing from the EPUB)"});
    EXPECT_FALSE(outcome->book.cover_path);
    EXPECT_TRUE(files_below(lib.folder() / "covers").empty());
}

TEST(ImportBook, RefusedFilesLeaveNothingBehind) {
    TempFolder temp;
    // This archive opens but lacks META-INF/container.xml, so the import is refused. A file that
    // is not an archive at all is accepted, as the not-a-zip.epub case of NewBooksOfEveryFormat
    // shows.
    testing::write_zip(temp / "no-container.epub", {{"mimetype", "application/epub+zip"}});
    // The title is closed by the wrong tag. The 9, 10 and 10 bytes of the three start tags and the
    // single "x" come before it, so the bad end tag starts at byte 30, the position in the
    // expected message.
    testing::write_epub(temp / "bad-package.epub", "p.opf", "<package><metadata><dc:title>x</metadata></package>");
    // A folder whose name looks like a book; it gets a message of its own instead of a read error.
    fs::create_directories(temp / "folder.pdf");
    struct Case {
        fs::path path;
        std::string error;
    };
    const std::vector<Case> cases{
        {temp / "missing.pdf", "io error: No such file or directory (os error 2)"},
        {temp / "folder.pdf", "'" + (temp / "folder.pdf").string() + "' is a folder, not a file"},
        {temp / "no-container.epub", "archive error: specified file not found in archive"},
        {temp / "bad-package.epub", "xml error: end tag `metadata` does not match the start tag `dc:title` (at byte 30)"},
        {kBooks / "bad-encryption.epub",
         "xml error: end tag `encryption` does not match the start tag `enc:EncryptedData` (at byte 172)"},
        {kBooks / "zip-encrypted-manifest.epub", "archive error: No password provided"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // Each refusal starts from an empty library, so the zero counts below speak for that file
        // alone.
        TestLibrary lib;
        const auto outcome = import(lib, c.path);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(core_error_display(outcome.error()), c.error);
        EXPECT_EQ(count_rows(lib, "books"), 0);
        EXPECT_EQ(count_rows(lib, "files"), 0);
        EXPECT_TRUE(files_below(lib.folder() / "books").empty());
        EXPECT_TRUE(files_below(lib.folder() / "covers").empty());
    }
}

TEST(ImportBook, RejectedRowsTakeTheNewFilesWithThem) {
    TestLibrary lib;
    TempFolder temp;
    // Lets the import get as far as the files row and fail there, when the copy and the book row
    // already exist. The text given to RAISE becomes the message of the database error.
    lib.exec("CREATE TRIGGER refuse BEFORE INSERT ON files BEGIN SELECT RAISE(ABORT, 'no more files'); END");
    const auto epub = kBooks / "pandoc-epub3.epub";
    // SQLite's total of changes does not go back on a rollback, so a difference later shows that
    // the failure came after a row had been written.
    const auto changes_before = lib.db().total_changes();
    auto outcome = import(lib, epub);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(core_error_display(outcome.error()), "database error: no more files");
    EXPECT_EQ(count_rows(lib, "books"), 0);
    EXPECT_TRUE(files_below(lib.folder() / "books").empty());
    EXPECT_TRUE(files_below(lib.folder() / "covers").empty());
    EXPECT_NE(lib.db().total_changes(), changes_before);  // the book row was inserted, then rolled back

    // A complete copy that was there before this call stays.
    const auto sha = sha256_hex(read_whole_file(epub));
    // Placed under the very name the import would choose, so the import finds the copy instead of
    // writing it. The clean-up after a failure must remove only what the same call wrote;
    // otherwise it would delete a file that was there first.
    const auto kept = lib.write_file("books/" + sha.substr(0, 2) + "/" + sha + ".epub", read_whole_file(epub));
    outcome = import(lib, epub);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(read_whole_file(kept), read_whole_file(epub));
    EXPECT_EQ(files_below(lib.folder() / "books").size(), 1u);
}

TEST(ImportBook, StoredCopyIsTrustedOnlyWhenComplete) {
    TestLibrary lib;
    const auto source = kBooks / "book.pdf";
    const std::string bytes = read_whole_file(source);
    const std::string sha = sha256_hex(bytes);
    const auto target = lib.folder() / "books" / sha.substr(0, 2) / (sha + ".pdf");
    // Receives the source and files the copy, outside a whole import, so each step below depends
    // on what lies at the target. The digest and size are checked on every run.
    const auto store = [&]() -> CoreResult<StoredCopy> {
        auto received = receive_book_file(lib.library(), source);
        if (!received) return std::unexpected(received.error());
        EXPECT_EQ(received->file.sha256, sha);
        EXPECT_EQ(received->file.size, bytes.size());
        return book_file_destination(lib.library(), *received);
    };

    // Nothing there: written.
    auto copy = store();
    ASSERT_TRUE(copy) << core_error_display(copy.error());
    EXPECT_EQ(copy->path, target);
    EXPECT_TRUE(copy->written);
    EXPECT_EQ(read_whole_file(target), bytes);

    // A complete copy is kept as it is (the same inode, not rewritten).
    struct stat before {};
    // The inode is noted because equal bytes would not give away a rewrite: a new file renamed
    // into place has another inode.
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    copy = store();
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->written);
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // What an interrupted copy left, or a folder in the way, is not trusted.
    write_whole_file(target, bytes.substr(0, bytes.size() / 2));
    // The file name promises a digest that half the bytes cannot have, so a file merely being
    // there is not enough and the copy is written again.
    copy = store();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->written);
    EXPECT_EQ(read_whole_file(target), bytes);
    fs::remove(target);
    // With a folder inside it, the target can neither be replaced by a rename nor removed as an
    // empty folder, so the store has to fail.
    fs::create_directories(target / "inside");
    copy = store();
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error().kind, CoreError::Kind::Io);
    // No temporary file stays behind in either case.
    EXPECT_EQ(files_below(lib.folder() / "books"), std::vector<std::string>{});

    // A truncated copy left by an earlier crash does not survive the next import.
    fs::remove_all(target);
    write_whole_file(target, "%PDF");
    // The same rule seen through the whole import: the four bytes under the target name give way
    // to the full content.
    const auto outcome = import(lib, source);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(read_whole_file(target), bytes);
}

TEST(ImportBook, StoredNamesAndTitlesFromFileNames) {
    struct Case {
        std::string path;
        std::string title;
        std::string extension;
    };
    // The name is split at its last dot, so "a.tar.gz" gives "a.tar" and gz, while the leading dot
    // of ".hidden" starts no extension. A name ending in a dot has an empty extension, not bin,
    // and its stored name ends in a dot too. Only ASCII letters are lowered, hence "Äpdf". Bytes
    // that are not UTF-8 give the title Untitled or the extension bin.
    const std::vector<Case> cases{
        {"/in/My Book.pdf", "My Book", "pdf"},
        {"/in/Novel.EPUB", "Novel", "epub"},
        {"/in/a.tar.gz", "a.tar", "gz"},
        {"/in/.hidden", ".hidden", "bin"},
        {"/in/README", "README", "bin"},
        {"/in/ends.", "ends", ""},
        {"/in/Ärger.ÄPDF", "Ärger", "Äpdf"},
        {"/in/\xff\xfe.pdf", "Untitled", "pdf"},
        {"/in/name.\xff", "name", "bin"},
        {"relative/x.Txt", "x", "txt"},
    };
    TestLibrary lib;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(metadata_from_file_name(c.path), testing::titled(c.title));
        // Content made from the path gives every case a digest of its own, so no case finds the
        // stored copy of another.
        const std::string content = "content of " + c.path;
        // Filled by hand because these source paths need not exist: the destination is worked out
        // from the name, size and digest, and the bytes come from the temporary copy.
        ReceivedFile received;
        received.file.path = c.path;
        received.file.size = content.size();
        received.file.sha256 = sha256_hex(content);
        // The temporary file is made inside books/, on the same filesystem as its final place,
        // which a rename requires.
        received.copy.emplace(TemporaryFile::create(lib.folder() / "books").value());
        ASSERT_TRUE(received.copy->write(content));
        const auto copy = book_file_destination(lib.library(), received);
        ASSERT_TRUE(copy) << core_error_display(copy.error());
        EXPECT_EQ(copy->path.filename().string(), received.file.sha256 + "." + c.extension);
        EXPECT_EQ(read_whole_file(copy->path), content);
    }
    // Paths whose last component is empty or ".." offer no name to make a title from.
    for (const char* odd : {"", "/", "/in/..", ".."}) EXPECT_EQ(metadata_from_file_name(odd).title, "Untitled") << odd;
}

TEST(ImportBook, LibraryWithoutFolderKeepsTheCallersPath) {
    TempFolder temp;
    // Built by hand, since TestLibrary always comes with a folder. The connection is configured
    // before the schema is created.
    auto db = Database::open(temp / "lekta.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE(configure_library_connection(*db));
    ASSERT_TRUE(create_library_schema(*db));
    // The nullopt is the missing library folder, so there is nowhere to put copies or covers.
    Library library{std::nullopt, std::move(*db), nullptr};
    const auto path = copy_as(temp, "pandoc-epub3.epub", "in/Salt.epub");

    const auto outcome = import_book_file(library, path);
    ASSERT_TRUE(outcome) << core_error_display(outcome.error());
    EXPECT_TRUE(outcome->created);
    EXPECT_EQ(outcome->book.metadata.title, "The Salt Marsh Letters");
    // This EPUB yields a cover elsewhere. Without a folder it is left out, and that is no reason
    // for a warning.
    EXPECT_FALSE(outcome->book.cover_path);
    EXPECT_TRUE(outcome->warnings.empty());
    ASSERT_EQ(outcome->book.files.size(), 1u);
    // The files row points at the caller's own file, so the book depends on that file staying
    // where it is.
    EXPECT_EQ(outcome->book.files[0].path, path.string());
    // Nothing was copied. The -shm and -wal files belong to SQLite's write-ahead log and are there
    // because the connection is still open.
    EXPECT_EQ(files_below(temp.path()), (std::vector<std::string>{"in/Salt.epub", "lekta.db", "lekta.db-shm",
                                                                   "lekta.db-wal"}));
}

TEST(ImportBook, CoverWarningsNameTheFileAndTheReason) {
    TestLibrary lib;
    // Shared by the three calls below, each of which adds one line, so the final comparison also
    // checks their order.
    std::vector<std::string> warnings;
    const auto missing = lib.folder() / "nowhere.epub";
    EXPECT_FALSE(extract_epub_cover(lib.library(), missing, "abc", warnings));
    // The uuid would lead from covers/ up to escape.jpg in the library folder; it is refused
    // before anything is written, as the last check confirms.
    EXPECT_FALSE(extract_epub_cover(lib.library(), kBooks / "pandoc-epub3.epub", "../escape", warnings));
    fs::remove_all(lib.folder() / "covers");  // the setup step makes it; extraction does not
    EXPECT_FALSE(extract_epub_cover(lib.library(), kBooks / "pandoc-epub3.epub", "abc", warnings));
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            missing.string() + ": imported without a cover (io error: No such file or directory (os error 2))",
                            (kBooks / "pandoc-epub3.epub").string() +
                                ": imported without a cover (Book uuid cannot be used in a file name)",
                            (kBooks / "pandoc-epub3.epub").string() +
                                ": imported without a cover (io error: No such file or directory (os error 2))",
                        }));
    EXPECT_FALSE(fs::exists(lib.folder() / "escape.jpg"));
}

TEST(ImportBook, BookIdByDigest) {
    TestLibrary lib;
    const auto id = lib.add_book("u-1", testing::titled("A"));
    lib.add_file(id, "books/aa/x.epub", testing::digest_of('a'));
    EXPECT_EQ(book_id_by_sha(lib.library(), testing::digest_of('a')).value(), id);
    // An unknown digest is not an error: the call succeeds and holds no id, which import needs to
    // tell new content from a failed query.
    EXPECT_EQ(book_id_by_sha(lib.library(), testing::digest_of('b')).value(), std::nullopt);
}

TEST(RandomUuid, VersionFourAndFresh) {
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const auto a = random_uuid_v4();
    const auto b = random_uuid_v4();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_TRUE(std::regex_match(b, form)) << b;
    // Guards against a generator that returns the same value on every call, which the pattern
    // alone would let through.
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace lekta
