/*
 * Imports Calibre libraries into fresh test libraries and checks the report, the progress events
 * and the stored books. Most tests go through `import`, which gathers report and events in one
 * `Run`; where a fixture must differ, `changed_library` copies it and edits the copy's database
 * with SQL first. Problems with a single book become lines in `errors` and the run goes on, while
 * a library that cannot be read at all fails the whole call. Later tests cover how the files of
 * one book folder are chosen and ordered.
 */
#include "core/calibre/calibre_import.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/sha256.hpp"
#include "core/calibre/calibre_files.hpp"
#include "core/library/book_loading.hpp"
#include "core/library/import_book.hpp"
#include "core/library/metadata_edit.hpp"
#include "library_fixture.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::run_sqlite3;
using testing::TempFolder;
using testing::TestLibrary;
using testing::write_whole_file;

const fs::path kBooks = LEKTA_FIXTURES_DIR;
// Calibre libraries made by calibredb (tests/fixtures/make-calibre-libraries).
const fs::path kCalibre = kBooks / "calibre";

// calibre's trigger on `books` calls a function that exists only inside calibre.
constexpr const char* kDropUpdateTrigger = "DROP TRIGGER books_update_trg;";

using Events = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The events are kept beside the result instead of inside it, so they can be checked after a
// failed import as well.
struct Run {
    CoreResult<CalibreImportReport> report;
    Events events;
};

Run import(TestLibrary& lib, const fs::path& folder) {
    // The run exists before the import starts because the callback adds to its events during the
    // call.
    Run run{CalibreImportReport{}, {}};
    run.report = import_calibre_folder(lib.library(), folder.native(),
                                       [&](std::uint64_t done, std::uint64_t total) { run.events.emplace_back(done, total); });
    return run;
}

// A copy of a fixture calibre library in `temp`/calibre, its database changed by the SQL.
fs::path changed_library(const TempFolder& temp, const std::string& sql) {
    // The place is fixed, so each `temp` can hold one copy: `fs::copy` is given no overwrite
    // option and throws when it meets a file that exists.
    const auto copy = temp / "calibre";
    fs::copy(kCalibre / "main", copy, fs::copy_options::recursive);
    if (!sql.empty()) run_sqlite3(copy / "metadata.db", sql);
    return copy;
}

// Loads the book afresh from the library, so the tests see what was stored. The id is the one in
// the test library, which can differ from Calibre's.
Book book(TestLibrary& lib, std::int64_t id) {
    auto loaded = load_existing_book(lib.library(), id);
    if (!loaded) throw std::runtime_error(loaded.error().message);
    return *loaded;
}

std::vector<Format> formats_of(const Book& b) {
    std::vector<Format> formats;
    for (const auto& file : b.files) formats.push_back(file.format);
    return formats;
}

std::string cover_name(const Book& b) { return b.cover_path ? fs::path(*b.cover_path).filename().string() : ""; }

// Every book's stored form: metadata, rating, cover and files.
std::string library_state(TestLibrary& lib) {
    // In SQL, joining text to a NULL gives NULL, and `group_concat` skips NULLs. Without `ifnull`
    // a book with no rating or no cover would drop out of the comparison unnoticed.
    return lib.text_of(
        "SELECT group_concat(line, char(10)) FROM (SELECT b.id || ' ' || b.metadata || ' ' || ifnull(b.rating, '-') || "
        "' ' || ifnull(b.cover_path, '-') || ' ' || (SELECT group_concat(f.sha256) FROM files f WHERE f.book_id = b.id) "
        "AS line FROM books b ORDER BY b.id)");
}

TEST(CalibreImport, ImportsARealLibrary) {
    TestLibrary lib;
    auto run = import(lib, kCalibre / "main");
    ASSERT_TRUE(run.report) << run.report.error().message;
    // Books 1, 2 and 4 are new; 3 has no file; 5 holds book 1's EPUB again and joins it.
    EXPECT_EQ(*run.report, (CalibreImportReport{5, 3, 6, 1, {}, {}}));
    // Every Calibre book gives one event, including book 3, which has no file to import.
    EXPECT_EQ(run.events, (Events{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM books"), 3);
    EXPECT_EQ(lib.foreign_key_violations(), 0);

    const Book letters = book(lib, 1);
    EXPECT_EQ(formats_of(letters), (std::vector<Format>{Format::epub, Format::pdf}));
    const Metadata& m = letters.metadata;
    EXPECT_EQ(m.title, "The Salt Marsh Letters");
    EXPECT_EQ(m.authors, (std::vector<std::string>{"Cecil Ward", "Ada Brennan", "Bo Lind"}));
    EXPECT_EQ(m.tags, (std::vector<std::string>{"Apple", "mango", "zebra"}));
    EXPECT_EQ(m.language, "fra");
    EXPECT_EQ(m.published, "2015-03-12");
    EXPECT_EQ(m.series, "Tidewater");
    EXPECT_EQ(m.series_index, 2.0);
    EXPECT_EQ(m.publisher, "Heron & Finch");  // book 5's publisher does not replace it
    EXPECT_EQ(m.description, "Letters from a tidal coast.\n\nSecond paragraph.");
    // The EPUB's identifiers, then calibre's new ones; book 5's ISBN is there already.
    ASSERT_GE(m.identifiers.size(), 3u);
    // The size check above comes first because stepping two back from the end of a shorter list is
    // undefined.
    const std::vector<std::string> added(m.identifiers.end() - 2, m.identifiers.end());
    EXPECT_EQ(added, (std::vector<std::string>{"goodreads:123", "amazon:B000TEST"}));
    EXPECT_EQ(letters.rating, 3);  // calibre's 6; book 5's 10 does not replace it
    // The cover is the one taken from the EPUB ({uuid}.jpg), not calibre's cover.jpg.
    EXPECT_EQ(cover_name(letters), letters.uuid + ".jpg");

    const Book plain = book(lib, 2);
    EXPECT_EQ(plain.metadata.title, "Plain Text");
    EXPECT_EQ(plain.metadata.authors, (std::vector<std::string>{"Dana Moss"}));
    EXPECT_EQ(plain.metadata.published, std::nullopt);
    EXPECT_EQ(plain.rating, std::nullopt);
    // No cover in a TXT: calibre's cover.jpg, stored under the book's uuid and its digest.
    const auto calibre_cover = read_whole_file(kCalibre / "main" / "Dana Moss" / "Plain Text (2)" / "cover.jpg");
    EXPECT_EQ(cover_name(plain), plain.uuid + "-" + sha256_hex(calibre_cover).substr(0, 12) + ".jpg");

    // This is Calibre's book 4. Its book 3 had no file and made no row, so the ids part from here
    // on.
    EXPECT_EQ(formats_of(book(lib, 3)), (std::vector<Format>{Format::azw3, Format::mobi}));
    EXPECT_EQ(book(lib, 3).metadata.title, "Night Ferry");
}

TEST(CalibreImport, ASecondRunOnlyFillsWhatIsStillEmpty) {
    TestLibrary lib;
    ASSERT_TRUE(import(lib, kCalibre / "main").report);
    // A field emptied since the first run is filled again; every other edit stays.
    MetadataPatch edit;
    edit.title = "My Own Title";
    // An empty string clears the field, so the second run finds the publisher empty and may fill
    // it. The title and tags hold values and must survive.
    edit.publisher = "";
    edit.tags = std::vector<std::string>{"mine"};
    ASSERT_TRUE(save_metadata(lib.library(), 1, edit));
    ASSERT_TRUE(save_rating(lib.library(), 1, 1));
    // Taken after the edits, with the publisher still empty.
    const std::string before = library_state(lib);

    auto again = import(lib, kCalibre / "main");
    ASSERT_TRUE(again.report) << again.report.error().message;
    // No book is created, yet all six files count as imported again: `files_imported` includes
    // files the library already holds.
    EXPECT_EQ(*again.report, (CalibreImportReport{5, 0, 6, 1, {}, {}}));
    const Book letters = book(lib, 1);
    EXPECT_EQ(letters.metadata.title, "My Own Title");
    EXPECT_EQ(letters.metadata.publisher, "Heron & Finch");
    EXPECT_EQ(letters.metadata.tags, (std::vector<std::string>{"mine"}));
    EXPECT_EQ(letters.rating, 1);

    // The refilled publisher is the one change the second run may make. Clearing it again must
    // therefore give back the earlier state exactly, which also covers fields not compared one by
    // one.
    MetadataPatch clear_publisher;
    clear_publisher.publisher = "";
    ASSERT_TRUE(save_metadata(lib.library(), 1, clear_publisher));
    EXPECT_EQ(library_state(lib), before);
}

TEST(CalibreImport, CalibreOnlyFillsTheEmptyFieldsOfABookAlreadyHere) {
    TestLibrary lib;
    // The EPUB and the PDF that Calibre keeps together as its book 1 enter here as two separate
    // books.
    auto existing = import_book_file(lib.library(), kBooks / "pandoc-epub3.epub");
    ASSERT_TRUE(existing);
    auto pdf = import_book_file(lib.library(), kBooks / "book.pdf");
    ASSERT_TRUE(pdf);
    // Series and tags are emptied and the publisher is set, so one run shows both sides of the
    // rule: empty fields are filled and a set one is kept.
    MetadataPatch edit;
    edit.series = "";
    edit.publisher = "Mine";
    edit.tags = std::vector<std::string>{};
    ASSERT_TRUE(save_metadata(lib.library(), existing->book.id, edit));

    auto run = import(lib, kCalibre / "main");
    ASSERT_TRUE(run.report) << run.report.error().message;
    const auto pdf_path = kCalibre / "main" / "Cecil Ward" / "The Salt Marsh Letters (1)" /
                          "The Salt Marsh Letters - Cecil Ward.pdf";
    // The PDF already belongs to another book and is not moved. The path appears twice because the
    // line names the file and then quotes an error that names it again.
    EXPECT_EQ(run.report->errors,
              (std::vector<std::string>{"The Salt Marsh Letters: " + pdf_path.string() + ": " + pdf_path.string() +
                                        " is already in the library as book " + std::to_string(pdf->book.id)}));
    // Calibre books 2 and 4 are new; 1 and 5 joined the book that held their EPUB.
    EXPECT_EQ(run.report->books_created, 2u);
    // The six files of the plain run, less the refused PDF.
    EXPECT_EQ(run.report->files_imported, 5u);

    const Book joined = book(lib, existing->book.id);
    // The joined book gains no PDF, since that file stays with the book that had it.
    EXPECT_EQ(formats_of(joined), (std::vector<Format>{Format::epub}));
    EXPECT_EQ(joined.metadata.authors, existing->book.metadata.authors);  // not Cecil Ward's list
    EXPECT_EQ(joined.metadata.publisher, "Mine");
    EXPECT_EQ(joined.metadata.series, "Tidewater");  // filled, with its position
    EXPECT_EQ(joined.metadata.series_index, 2.0);
    EXPECT_EQ(joined.metadata.tags, (std::vector<std::string>{"Apple", "mango", "zebra"}));
    EXPECT_EQ(joined.rating, 3);
}

TEST(CalibreImport, RatingsAreHalvedIntoStars) {
    // Halves round up, so a low rating does not vanish: 1 becomes 1 star and 3 becomes 2, while 8
    // gives exactly 4. Zero means no rating, not zero stars.
    const std::vector<std::pair<std::int64_t, std::optional<std::uint8_t>>> cases = {
        {0, std::nullopt}, {1, 1}, {3, 2}, {8, 4}, {10, 5}};
    for (const auto& [calibre, stars] : cases) {
        SCOPED_TRACE(calibre);
        TempFolder temp;
        // Book 5's rating row (10) goes, so its rating cannot fill book 1's.
        const auto folder = changed_library(temp, "DELETE FROM books_ratings_link WHERE book = 5; DELETE FROM ratings WHERE id = 2; "
                                                  "UPDATE ratings SET "
                                                  "rating = " + std::to_string(calibre) + " WHERE id = 1;");
        TestLibrary lib;
        ASSERT_TRUE(import(lib, folder).report);
        EXPECT_EQ(book(lib, 1).rating, stars);
    }
}

TEST(CalibreImport, BookFoldersOutsideTheCalibreLibraryAreRefused) {
    // The last path closes the SQL string and joins in `char(0)`, so the stored path has a NUL
    // after `Dana Moss`. Read as a C string it would end there and look like a folder inside the
    // library.
    const std::vector<std::string> paths = {"../outside", "/", "Dana Moss/../../outside",
                                            "Dana Moss' || char(0) || '/../../outside"};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        TempFolder temp;
        const auto folder = changed_library(
            temp, std::string(kDropUpdateTrigger) + "UPDATE books SET path = '" + path + "' WHERE id = 2;");
        // A book file beside the calibre library, with content of its own.
        fs::create_directories(temp / "outside");
        // `temp / "outside"` is where `../outside` leads from the copied library. The contents are
        // unique, so their digests show below whether either file got in.
        write_whole_file(temp / "outside" / "secret.txt", "not for the library");
        write_whole_file(temp / "outside" / "cover.jpg", "not for the library either");
        TestLibrary lib;
        auto run = import(lib, folder);
        ASSERT_TRUE(run.report) << run.report.error().message;
        ASSERT_EQ(run.report->errors.size(), 1u);
        // The path between the quotes differs from case to case, so only the start and the end of
        // the line are compared.
        EXPECT_TRUE(run.report->errors[0].starts_with("Plain Text: book folder \""));
        EXPECT_TRUE(run.report->errors[0].ends_with("\" is not inside the Calibre library"));
        EXPECT_EQ(run.report->books_created, 2u);
        // This one is book 3, which has no file. The refused book counts as an error and not as
        // missing, though it still has its progress event.
        EXPECT_EQ(run.report->skipped_missing, 1u);
        EXPECT_EQ(run.events.size(), 5u);
        EXPECT_EQ(lib.integer_of("SELECT count(*) FROM files WHERE sha256 = '" + sha256_hex("not for the library") + "'"),
                  0);
        // A cover from Calibre is stored with the first 12 hex digits of its digest in the name,
        // so this pattern would find the outside cover under any book.
        EXPECT_EQ(lib.integer_of("SELECT count(*) FROM books WHERE cover_path LIKE '%-" +
                                 sha256_hex("not for the library either").substr(0, 12) + "%'"),
                  0);
    }
}

TEST(CalibreImport, FailsBeforeTheFirstBookOnly) {
    TempFolder temp;
    fs::create_directories(temp / "no-library");
    const auto damaged = temp / "damaged";
    fs::create_directories(damaged);
    // The file is present but lacks the SQLite header, so the folder passes as a library and the
    // failure comes from the database.
    write_whole_file(damaged / "metadata.db", std::string(8192, '\x5a'));
    struct Case {
        fs::path folder;
        CoreError error;
    };
    // The second case gives the database file itself where its folder is expected. The last one
    // opens as a database but lacks a table the import reads.
    const std::vector<Case> cases = {
        {temp / "no-library", CoreError::not_found("no metadata.db in " + (temp / "no-library").string())},
        {kCalibre / "main" / "metadata.db",
         CoreError::not_found("no metadata.db in " + (kCalibre / "main" / "metadata.db").string())},
        {damaged, CoreError::db("file is not a database")},
        {changed_library(temp, "DROP TABLE tags;"), CoreError::db("no such table: tags")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        TestLibrary lib;
        auto run = import(lib, c.folder);
        ASSERT_FALSE(run.report);
        EXPECT_EQ(run.report.error(), c.error);
        // No event and no book: the failure comes before anything is imported, so there is nothing
        // to undo.
        EXPECT_TRUE(run.events.empty());
        EXPECT_EQ(lib.integer_of("SELECT count(*) FROM books"), 0);
    }
    // The path is named as it was given, not as the file system would spell it.
    TestLibrary lib;
    auto run = import_calibre_folder(lib.library(), "no/such//folder/", nullptr);
    EXPECT_EQ(run.error(), CoreError::not_found("no metadata.db in no/such//folder/"));
}

TEST(CalibreImport, AnEmptyLibraryAnswersZerosAndNoEvent) {
    TestLibrary lib;
    auto run = import(lib, kCalibre / "empty");
    ASSERT_TRUE(run.report) << run.report.error().message;
    // An empty library is a success, unlike a folder without `metadata.db`, and it sends no event
    // for a total of zero.
    EXPECT_EQ(*run.report, CalibreImportReport{});
    EXPECT_TRUE(run.events.empty());
}

// Lowers the limit of open files so that the next directory cannot be opened, while the
// library's database stays open; restored when it goes.
class NoMoreFiles {
public:
    // The old limit is saved first, since the destructor needs it. The limit is one more than the
    // highest allowed number: with 9 as the highest open file it becomes 10, and 0 to 9 stay
    // usable. Gaps among them could still be opened, so they are filled until `open` fails. Files
    // already open are not affected.
    NoMoreFiles() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = highest_open_file() + 1;
        setrlimit(RLIMIT_NOFILE, &low);
        // Fill any free numbers below the limit.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(fd);
    }
    // Only the soft limit was lowered, so setting it back needs no privilege.
    ~NoMoreFiles() {
        for (int fd : fillers_) ::close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    // Listing the folder takes a descriptor itself, which can be the highest one found. It is free
    // again on return, and the constructor's fillers then take its number.
    static rlim_t highest_open_file() {
        rlim_t highest = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            highest = std::max<rlim_t>(highest, std::stoul(entry.path().filename().string()));
        }
        return highest;
    }
    rlimit saved_{};
    std::vector<int> fillers_;
};

TEST(CalibreImport, AFolderThatCannotBeListedIsOneErrorLine) {
    TempFolder temp;
    // Book 3 (no file) comes first; book 4's folder is listed after the limit is lowered.
    const auto folder = changed_library(temp, "DELETE FROM books WHERE id IN (1, 2, 5);");
    TestLibrary lib;
    // Held in an optional so that the callback can put the limit in place and lift it in the
    // middle of the import.
    std::optional<NoMoreFiles> limit;
    Events events;
    auto report = import_calibre_folder(lib.library(), folder.native(), [&](std::uint64_t done, std::uint64_t total) {
        events.emplace_back(done, total);
        // The first event comes once book 3 is done, so the limit holds just while book 4 is
        // handled, and the second event lifts it.
        if (done == 1) limit.emplace();
        else limit.reset();
    });
    // Does nothing if the second event came; otherwise it lifts the limit so that the checks below
    // can open files.
    limit.reset();
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(report->errors, (std::vector<std::string>{"Night Ferry: io error: Too many open files (os error 24)"}));
    // That is book 3. Book 4 has files that could not be listed, which is an error and not a
    // missing book.
    EXPECT_EQ(report->skipped_missing, 1u);
    EXPECT_EQ(report->files_imported, 0u);
    EXPECT_EQ(events, (Events{{1, 2}, {2, 2}}));
}

TEST(CalibreBookFiles, ImportOrderAndNames) {
    TempFolder temp;
    // The upper-case endings must match too. `.epub` has no extension for `std::filesystem`, as a
    // leading dot belongs to the stem, and `Book.epub.bak` ends in `.bak`, so both are left out
    // like the cover and the metadata.
    for (const char* name : {"b.txt", "a.pdf", "Book.EPUB", "Book.epub.bak", ".epub", "z.azw", "x.AZW3", "m.mobi",
                             "c.cbr", "c.cbz", "A.pdf", "cover.jpg", "metadata.opf", "noextension"}) {
        write_whole_file(temp / name, "x");
    }
    // A folder with a book's ending is listed as well: the choice goes by name, not by file type.
    fs::create_directories(temp / "folder.epub");
    auto files = list_calibre_book_files(temp.path());
    ASSERT_TRUE(files) << files.error().message;
    std::vector<std::string> names;
    for (const auto& file : *files) names.push_back(file.filename().string());
    // Sorted by format first and then by name in byte order, which puts `A.pdf` before `a.pdf`. Of
    // the 14 files nine are books, and the folder makes ten.
    EXPECT_EQ(names, (std::vector<std::string>{"Book.EPUB", "folder.epub", "x.AZW3", "m.mobi", "z.azw", "A.pdf", "a.pdf",
                                               "c.cbz", "c.cbr", "b.txt"}));

    // A folder that does not exist, or a path that is no folder, gives an empty list instead of an
    // error; `value()` would throw on an error.
    EXPECT_EQ(list_calibre_book_files(temp / "missing").value(), std::vector<fs::path>{});
    EXPECT_EQ(list_calibre_book_files(temp / "b.txt").value(), std::vector<fs::path>{});
    // An ending that is not valid UTF-8 ranks like no ending at all.
    EXPECT_EQ(calibre_file_rank("book.\xff"), calibre_file_rank("book"));
}

}  // namespace
}  // namespace lekta
