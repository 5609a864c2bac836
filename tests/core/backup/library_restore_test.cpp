/*
 * Restores library backups into throwaway libraries and checks the report, the progress calls, the
 * database rows and the files on disk. Backups come from two sources: back_up runs the real
 * planner and archive writer over a filled library, while folder_backup joins saved_book and
 * saved_file text into a hand-written manifest, so that damaged, odd or hostile records can be put
 * in. Most tests go through restore(), which passes a fixed start stamp and gathers the progress
 * calls. Rows are mostly read back through the sqlite3 tool as plain text, so an expected value is
 * one string with | between columns and a newline after each row.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/backup/backup_writer.hpp"
#include "core/backup/book_merge.hpp"
#include "core/backup/library_restore.hpp"
#include "core/base/sha256.hpp"
#include "core/base/unicode.hpp"
#include "core/delivery/kindle_settings.hpp"
#include "core/library/book_removal.hpp"
#include "core/sync/record_changes.hpp"
#include "core/sync/sync_store.hpp"
#include "library_fixture.hpp"
#include "stored_book_files.hpp"
#include "run_tool.hpp"

namespace lekta {
namespace {

using testing::read_whole_file;
using testing::run_sqlite3;
using testing::shell_quote;
using testing::stored_path_of;
using testing::TempFolder;
using testing::add_stored_file;
using testing::TestLibrary;
using testing::titled;
using testing::write_whole_file;

namespace fs = std::filesystem;

const fs::path kFixtures = LEKTA_FIXTURES_DIR;
// Fixed so that a test can predict stamps exactly: the sync test expects this very number beside
// the title that the restore records.
constexpr std::int64_t kStartStamp = 1'700'000'000'000;

struct Run {
    CoreResult<RestoreReport> report;
    // The (done, total) pairs in the order the restore reported them; empty when it never got as
    // far as reporting progress.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> events;
};

Run restore(TestLibrary& lib, const fs::path& backup) {
    // The Run has to exist before the call, because the callback appends to run.events while
    // restore_library is still working. The empty report only fills the place until the result is
    // assigned.
    Run run{RestoreReport{}, {}};
    run.report = restore_library(lib.library(), backup, kStartStamp,
                                 [&](std::uint64_t done, std::uint64_t total) { run.events.emplace_back(done, total); });
    return run;
}

// Plans and writes in two steps and throws when either fails, since gtest's ASSERT macros can't be
// used in a function that returns a value. The exception fails the calling test with the core
// error's text.
fs::path back_up(TestLibrary& lib, const fs::path& dest) {
    // A kindle.json that reads as empty is replaced by a minimal settings object, because parsing
    // empty text as JSON would throw.
    auto plan = plan_backup(lib.library(), nlohmann::json{{"kindle", nlohmann::json::parse(
                                                                         read_whole_file(lib.folder() / "kindle.json").empty()
                                                                             ? std::string(R"({"method":"app"})")
                                                                             : read_whole_file(lib.folder() / "kindle.json"))}});
    if (!plan) throw std::runtime_error(plan.error().message);
    auto written = write_backup_archive(std::move(*plan), dest, [](std::uint64_t, std::uint64_t) {});
    if (!written) throw std::runtime_error(core_error_display(written.error()));
    return dest;
}

// The library as seen from outside, by uuid, for comparing two libraries.
std::string outside_view(const TestLibrary& lib) {
    const fs::path db = lib.folder() / "lekta.db";
    // Row ids serve only for the joins and are not printed, so two libraries that number their
    // rows differently still compare equal. The LEFT JOINs keep a collection without books as a
    // row with an empty uuid, and each query is sorted so that insertion order doesn't matter.
    // Cover paths are left out; cover_bytes compares covers by content.
    return run_sqlite3(db,
                       "SELECT uuid, metadata, added_at, starred, status, rating, position FROM books ORDER BY uuid;"
                       "SELECT b.uuid, f.sha256, f.format, f.size FROM files f JOIN books b ON b.id = f.book_id ORDER BY f.sha256;"
                       "SELECT c.name, c.name_key, b.uuid FROM collections c LEFT JOIN collection_books cb ON cb.collection_id = c.id "
                       "LEFT JOIN books b ON b.id = cb.book_id ORDER BY c.name, b.uuid;"
                       "SELECT name, starred, status FROM series_marks ORDER BY name;");
}

// The stored cover path may be absolute or relative to the library folder, and both are resolved
// here. Comparing bytes lets two libraries keep the same cover under different paths.
std::string cover_bytes(TestLibrary& lib, const std::string& uuid) {
    const std::string path = lib.text_of("SELECT cover_path FROM books WHERE uuid = '" + uuid + "'");
    return read_whole_file(path.starts_with("/") ? fs::path(path) : lib.folder() / path);
}

// A library of real books with covers, collections, a series mark, ratings, positions and
// Kindle settings.
void fill_library(TestLibrary& lib) {
    const std::string cover = read_whole_file(kFixtures / "src" / "cover.jpg");
    const auto a = lib.add_book("0a000000-0000-4000-8000-000000000001", titled("Salt Marsh", {"Ada Brennan"}));
    add_stored_file(lib, a, read_whole_file(kFixtures / "pandoc-epub2.epub"));
    // A second file on the same book, in another format, so the round trip also covers a book with
    // more than one file.
    add_stored_file(lib, a, read_whole_file(kFixtures / "calibre.azw3"), "azw3");
    lib.write_file("covers/a.jpg", cover);
    lib.run("UPDATE books SET cover_path = 'covers/a.jpg', rating = 4, starred = 1, status = 'reading', "
            "position = '{\"chapter\":\"ch2.xhtml\",\"offset\":12,\"progress\":0.5}' WHERE id = ?1", a);
    // This title uses the single code point for the accented letter, while the next book spells it
    // as e plus a combining accent, with the same author. The two look alike but must come back as
    // separate books with their own bytes, which the count of three added books and outside_view
    // check.
    const auto b = lib.add_book("0b000000-0000-4000-8000-000000000002", titled("Caf\xC3\xA9", {"\xC3\x89mile"}));
    add_stored_file(lib, b, read_whole_file(kFixtures / "calibre.epub"));
    const auto c = lib.add_book("0c000000-0000-4000-8000-000000000003", titled("Cafe\xCC\x81", {"\xC3\x89mile"}));
    add_stored_file(lib, c, read_whole_file(kFixtures / "pandoc-epub3.epub"));
    lib.run("UPDATE books SET metadata = json_set(metadata, '$.series', 'Marsh', '$.series_index', 2.5) WHERE id = ?1", a);
    const auto shelf = lib.add_collection("Favourites", "favourites");
    lib.add_to_collection(shelf, a);
    lib.add_to_collection(shelf, c);
    // A collection without books must survive too; it shows up in outside_view only through the
    // LEFT JOIN.
    lib.add_collection("Empty", "empty");
    lib.run("INSERT INTO series_marks (name, starred, status) VALUES ('Marsh', 1, 'finished')");
    KindleSettings settings;
    settings.reader = ReaderKind::kobo;
    settings.drive = "KOBOeReader";
    settings.method = DeliveryMethod::email;
    settings.mail = MailSettings{{"k@kindle.com"}, "me@x.org", "smtp.x.org", 587, "me"};
    lib.write_file("kindle.json", serialize_kindle_settings(settings));
}

TEST(LibraryRestore, RoundTripsThroughEveryFormOfTheBackup) {
    TestLibrary source;
    TempFolder out;
    fill_library(source);
    const fs::path archive = back_up(source, out / "backup.zip");
    // The same backup packed again by other tools, and unpacked.
    const std::string quoted_out = shell_quote(out.path().string());

    // Unpacks into a folder with a space in its name, one level below the folder that is packed
    // again next. Entries in the new archives are therefore named like "My
    // backup/lekta-backup.json", and the restore has to find a manifest that is not at the
    // archive's root.
    testing::run_tool("mkdir -p " + quoted_out + "/unpacked/My\\ backup && cd " + quoted_out +
                      "/unpacked/My\\ backup && unzip -q ../../backup.zip");
    testing::run_tool("cd " + quoted_out + "/unpacked && zip -q -r ../rezipped.zip . && 7z a -tzip -bd ../seven.zip . > /dev/null");
    // An unpacked backup is handed over as the path of its manifest, not of its folder.
    std::vector<fs::path> forms = {archive, out / "rezipped.zip", out / "seven.zip",
                                   out / "unpacked" / "My backup" / "lekta-backup.json"};
    for (const fs::path& form : forms) {
        SCOPED_TRACE(form.string());
        // A new library for each form, as books left by an earlier form would count as existing
        // instead of added.
        TestLibrary target;
        const auto run = restore(target, form);
        ASSERT_TRUE(run.report) << core_error_display(run.report.error());
        EXPECT_EQ(run.report->added, 3u);
        EXPECT_EQ(run.report->existing, 0u);
        // The streamed front() is evaluated only when the check fails, that is when the list has
        // an entry, so an empty list is never read.
        EXPECT_TRUE(run.report->problems.empty()) << run.report->problems.front();
        EXPECT_EQ(outside_view(target), outside_view(source));
        EXPECT_EQ(cover_bytes(target, "0a000000-0000-4000-8000-000000000001"), cover_bytes(source, "0a000000-0000-4000-8000-000000000001"));
        EXPECT_EQ(read_whole_file(target.folder() / "kindle.json"), read_whole_file(source.folder() / "kindle.json"));
        // Anything still in downloads after a good restore is a leftover, and each one is reported
        // by its path.
        for (const auto& entry : fs::directory_iterator(target.folder() / "downloads")) ADD_FAILURE() << entry.path();
    }
}

TEST(LibraryRestore, ASecondRunFindsEveryBookAndRewritesNoFile) {
    TestLibrary source, target;
    TempFolder out;
    for (int i = 1; i <= 3; ++i) {
        // The loop number completes the first uuid group, so book 2 becomes
        // 0d000002-0000-4000-8000-000000000000. The contents differ as well, which keeps the three
        // from being matched to each other by file.
        add_stored_file(source, source.add_book("0d00000" + std::to_string(i) + "-0000-4000-8000-000000000000", titled("Book " + std::to_string(i))),
                        "content of book " + std::to_string(i));
    }
    const fs::path archive = back_up(source, out / "b.zip");
    const auto first = restore(target, archive);
    ASSERT_TRUE(first.report) << core_error_display(first.report.error());
    EXPECT_EQ(first.report->added, 3u);
    // Progress starts with 0 before the first book and then moves by one per book, so three books
    // give four calls.
    EXPECT_EQ(first.events, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    const fs::path file = target.folder() / stored_path_of("content of book 2");
    struct stat before {};
    // Inode and modification time together show whether the file was touched: replacing it by a
    // rename would change the inode, and writing it in place would change the time.
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const auto second = restore(target, archive);
    ASSERT_TRUE(second.report);
    EXPECT_EQ(second.report->added, 0u);
    EXPECT_EQ(second.report->existing, 3u);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// A folder backup written by hand: the manifest's books, and the files under their names.
fs::path folder_backup(const fs::path& folder, const std::string& books, const std::vector<std::pair<std::string, std::string>>& files,
                       const std::string& rest = "") {
    fs::create_directories(folder);
    // The pieces are pasted in as raw JSON. The caller puts the commas between books, and a
    // non-empty rest must begin with a comma because it follows the closed books array directly.
    write_whole_file(folder / "lekta-backup.json",
                     R"({"lekta_backup":1,"app":"1.6.0","created":"2026-01-01 00:00:00","books":[)" + books + "]" + rest + "}");
    for (const auto& [name, bytes] : files) {
        // Names may hold folders, such as Books/u.epub, which have to exist before the file is
        // written.
        fs::create_directories((folder / name).parent_path());
        write_whole_file(folder / name, bytes);
    }
    return folder / "lekta-backup.json";
}

// Changes only a to f, so digits and other characters stay as they are.
std::string upper_hex(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Size and hash are taken from the bytes given here, not from a file on disk. A test can thus
// describe one content and store another, or pass sha to put in a hash of its own. Nothing is
// escaped, so the path must be plain text.
std::string saved_file(const std::string& path, const std::string& bytes, const std::string& sha = "") {
    return R"({"path":")" + path + R"(","format":"epub","protection":"none","size":)" + std::to_string(bytes.size()) +
           R"(,"sha256":")" + (sha.empty() ? sha256_hex(bytes) : sha) + "\"}";
}

// The extra text lands between added_at and metadata, so it must end with a comma when it isn't
// empty. Authors is a ready JSON array, not a name.
std::string saved_book(const std::string& uuid, const std::string& title, const std::string& files, const std::string& extra = "",
                       const std::string& authors = "[]") {
    return R"({"uuid":")" + uuid + R"(","added_at":"2025-05-05 05:05:05",)" + extra + R"("metadata":{"title":")" + title +
           R"(","authors":)" + authors + R"(,"identifiers":[],"tags":[]},"files":[)" + files + "]}";
}

TEST(LibraryRestore, MergeKeepsWhatTheLibraryHas) {
    TestLibrary lib;
    TempFolder out;
    const std::string u = "1a2b3c4d-0000-4000-8000-00000000000a", v = "1a2b3c4d-0000-4000-8000-00000000000b";
    const auto u_id = lib.add_book(u, titled("Mine"));
    add_stored_file(lib, u_id, "u file");
    lib.run("UPDATE books SET status = 'reading' WHERE id = ?1", u_id);
    const auto v_id = lib.add_book(v, titled("V"));
    add_stored_file(lib, v_id, "v file");
    lib.run("UPDATE books SET rating = 2 WHERE id = ?1", v_id);
    struct stat before {};
    ASSERT_EQ(::stat((lib.folder() / stored_path_of("u file")).c_str(), &before), 0);
    // The uuids come in braces and as an upper-case URN, yet must match the lower-case ones in the
    // library. The backup folder holds no book files at all; that raises no problem because the
    // library already has both contents.
    const auto backup = folder_backup(
        out / "b",
        saved_book("{1A2B3C4D-0000-4000-8000-00000000000A}", "Theirs", saved_file("Books/u.epub", "u file"),
                   R"("status":"finished","rating":4,"position":{"chapter":"c","offset":3,"progress":1.5},)", R"(["A"])") +
            "," +
            saved_book("URN:UUID:1A2B3C4D-0000-4000-8000-00000000000B", "V", saved_file("Books/v.epub", "v file"),
                       R"("status":"finished","rating":0,"position":{"chapter":"c","offset":3,"progress":1},)"),
        {});
    const auto run = restore(lib, backup);
    ASSERT_TRUE(run.report) << core_error_display(run.report.error());
    EXPECT_EQ(run.report->existing, 2u);
    EXPECT_EQ(run.report->added, 0u);
    EXPECT_TRUE(run.report->problems.empty());
    // Values the library has win, and gaps are filled from the backup. The first book keeps its
    // title and status but takes the author and rating 4; its position is refused because progress
    // 1.5 lies above 1. The second keeps rating 2 against the backup's 0, and takes the status and
    // the position, whose progress of exactly 1 is still accepted and stored as 1.0.
    EXPECT_EQ(run_sqlite3(lib.folder() / "lekta.db",
                          "SELECT json_extract(metadata, '$.title'), json_extract(metadata, '$.authors'), status, "
                          "rating, position FROM books ORDER BY id;"),
              "Mine|[\"A\"]|reading|4|\n"
              "V|[]|finished|2|{\"chapter\":\"c\",\"offset\":3,\"progress\":1.0}\n");
    struct stat after {};
    ASSERT_EQ(::stat((lib.folder() / stored_path_of("u file")).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // The downloads folder may be missing or empty here, as nothing had to be copied.
    EXPECT_FALSE(fs::exists(lib.folder() / "downloads") && !fs::is_empty(lib.folder() / "downloads"));
}

TEST(LibraryRestore, FileChecksAndDamagedRecords) {
    TestLibrary lib;
    TempFolder out;
    const auto l_id = lib.add_book("2a000000-0000-4000-8000-000000000001", titled("L"));
    add_stored_file(lib, l_id, "held by L");
    // Each record tests one rule. The altered file for N1 is 16 bytes long, like the content it
    // was described with, so the size agrees and only the hash gives it away. Upper has the right
    // hash in capital letters, which is refused. The last record has a uuid the library doesn't
    // know but a file that book L already holds.
    const auto backup = folder_backup(
        out / "b",
        saved_book("2b000000-0000-4000-8000-000000000001", "N1", saved_file("Books/n1.epub", "the real content")) + "," +
            saved_book("2b000000-0000-4000-8000-000000000002", "Upper", saved_file("Books/up.epub", "x", upper_hex(sha256_hex("x")))) +
            "," + saved_book("not-a-uuid", "Not a uuid", saved_file("Books/n.epub", "n")) + "," +
            saved_book("2b000000-0000-4000-8000-000000000004", "Unknown", saved_file("Books/l.epub", "held by L")),
        {{"Books/n1.epub", "altered content!"}, {"Books/up.epub", "x"}, {"Books/n.epub", "n"}, {"Books/l.epub", "held by L"}});
    const auto run = restore(lib, backup);
    ASSERT_TRUE(run.report) << core_error_display(run.report.error());
    // N1 gives two entries, one for the damaged file and one for the file then counted as absent.
    // A bad hash form or uuid gives a single entry for the record. Entries follow the order of the
    // manifest.
    EXPECT_EQ(run.report->problems, (std::vector<std::string>{"\"N1\": its file in the backup is damaged",
                                                               "\"N1\": its file is not in the backup",
                                                               "\"Upper\": the backup is damaged here",
                                                               "\"Not a uuid\": the backup is damaged here"}));
    EXPECT_EQ(run.report->added, 0u);
    // The one existing book is "Unknown", matched to L by its file's content although the uuids
    // differ, so no second book is made for it.
    EXPECT_EQ(run.report->existing, 1u);
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM books"), 1);
    EXPECT_TRUE(fs::is_empty(lib.folder() / "downloads"));
}

TEST(LibraryRestore, FolderBackupsNeverReachOutside) {
    TestLibrary lib;
    TempFolder out;
    // The file lies beside the backup folder, exactly where ../outside.epub leads, and its size
    // and hash match the record. Only the path itself can be the reason to refuse it.
    write_whole_file(out / "outside.epub", "outside content");
    fs::create_directories(out / "B");
    const auto manifest = folder_backup(
        out / "B",
        saved_book("3a000000-0000-4000-8000-000000000001", "X", saved_file("../outside.epub", "outside content")) + "," +
            saved_book("3a000000-0000-4000-8000-000000000002", "Y", saved_file("Books/y.epub", "y content")),
        {{"Books/y.epub", "y content"}});
    // A manifest is accepted under another name and with a capitalised extension, and its files
    // are still looked up relative to its folder.
    fs::rename(manifest, out / "B" / "notes.JSON");
    const auto run = restore(lib, out / "B" / "notes.JSON");
    ASSERT_TRUE(run.report) << core_error_display(run.report.error());
    EXPECT_EQ(run.report->added, 1u);
    // The refused path is reported in the same words as an absent file, twice for X, while Y after
    // it is still restored.
    EXPECT_EQ(run.report->problems,
              (std::vector<std::string>{"\"X\": its file is not in the backup", "\"X\": its file is not in the backup"}));
    EXPECT_FALSE(fs::exists(lib.folder() / stored_path_of("outside content")));
}

TEST(LibraryRestore, CollectionsSeriesMarksAndSettings) {
    TestLibrary lib;
    TempFolder out;
    const auto old_id = lib.add_book("4a000000-0000-4000-8000-000000000001", titled("Old"));
    add_stored_file(lib, old_id, "old");
    const auto shelf = lib.add_collection("favourites", "favourites");
    lib.run("INSERT INTO series_marks (name, starred, status) VALUES ('Dune', 0, 'none')");
    const std::string books =
        saved_book("4a000000-0000-4000-8000-000000000001", "Old", saved_file("Books/old.epub", "old")) + "," +
        saved_book("4a000000-0000-4000-8000-000000000002", "New", saved_file("Books/new.epub", "new"));
    const std::vector<std::pair<std::string, std::string>> files{{"Books/old.epub", "old"}, {"Books/new.epub", "new"}};
    const std::string members = R"(["4a000000-0000-4000-8000-000000000001","4a000000-0000-4000-8000-000000000002"])";
    // The first collection name has outer spaces and a capital letter, yet has to meet the
    // library's "favourites". The mark "dune" likewise has to meet "Dune".
    const auto backup = folder_backup(
        out / "b", books, files,
        R"(,"collections":[{"name":"  Favourites  ","books":)" + members + R"(},{"name":"Fresh","books":)" + members +
            R"(},{"name":"  ","books":[]}],"series":[{"name":"dune","starred":true,"status":"finished"},{"name":"Other","starred":true,"status":"reading"}],)"
            R"("settings":{"kindle":{"method":"email","mail":{"kindle":[],"from":"f","host":"h","port":25,"username":"u"}}})");
    // The spacing and the two trailing blanks are deliberate: if the restore parsed and wrote this
    // file again, the byte comparison below would notice.
    lib.write_file("kindle.json", "{\"method\": \"app\"}  ");
    const auto run = restore(lib, backup);
    ASSERT_TRUE(run.report) << core_error_display(run.report.error());
    // In the collection that was already there, only the newly added book is put in; Old, which
    // the library had outside it, stays outside. Fresh is new and gets both. The library's
    // spelling and its own mark for Dune are kept, and only Other is added.
    EXPECT_EQ(run_sqlite3(lib.folder() / "lekta.db",
                          "SELECT c.name, json_extract(b.metadata, '$.title') FROM collection_books cb JOIN collections c ON "
                          "c.id = cb.collection_id JOIN books b ON b.id = cb.book_id ORDER BY c.id, b.id;"
                          "SELECT name, starred, status FROM series_marks ORDER BY name;"),
              "favourites|New\nFresh|Old\nFresh|New\nDune|0|none\nOther|1|reading\n");
    (void)shelf;
    EXPECT_EQ(read_whole_file(lib.folder() / "kindle.json"), "{\"method\": \"app\"}  ");

    struct Case {
        std::string kindle;
        // Whether a kindle.json must exist after restoring these settings into a library that had
        // none.
        bool written;
    };
    int n = 0;
    // Refused are an unknown method, mail settings without a port and a null reader. The two
    // accepted cases show that the reader and the mail block may be left out.
    for (const Case& c : {Case{R"({"method":"email","reader":"other","mail":{"kindle":["k"],"from":"f","host":"h","port":25,"username":"u"}})", true},
                          Case{R"({"method":"mail"})", false}, Case{R"({"method":"email","mail":{"kindle":[],"from":"f","host":"h","username":"u"}})", false},
                          Case{R"({"method":"app","reader":null})", false}, Case{R"({"method":"lekta"})", true}}) {
        SCOPED_TRACE(c.kindle);
        TestLibrary fresh;
        const auto settings_backup = folder_backup(out / ("s" + std::to_string(++n)), "", {}, R"(,"settings":{"kindle":)" + c.kindle + "}");
        const auto restored = restore(fresh, settings_backup);
        ASSERT_TRUE(restored.report);
        // Refused settings are dropped silently, without an entry among the problems.
        EXPECT_TRUE(restored.report->problems.empty());
        EXPECT_EQ(fs::exists(fresh.folder() / "kindle.json"), c.written);
        // What lands on disk is the parsed settings written out again, not the backup's own text,
        // so the expected text takes the same path.
        if (c.written) {
            auto parsed = parse_kindle_settings(c.kindle);
            ASSERT_TRUE(parsed);
            EXPECT_EQ(read_whole_file(fresh.folder() / "kindle.json"), serialize_kindle_settings(*parsed));
        }
        // No half-written temporary file may stay in the library folder, whether the settings were
        // accepted or not.
        for (const auto& entry : fs::directory_iterator(fresh.folder())) {
            EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
        }
    }
}

TEST(LibraryRestore, RemovedAndSyncMergedBooksComeBackWhereTheyBelong) {
    TestLibrary source;
    TempFolder out;
    const std::string removed = "5a000000-0000-4000-8000-000000000001";
    add_stored_file(source, source.add_book(removed, titled("Removed")), "removed content");
    add_stored_file(source, source.add_book("5a000000-0000-4000-8000-000000000002", titled("Merged away")), "merged content");
    const fs::path archive = back_up(source, out / "b.zip");

    TestLibrary lib;
    const auto id = lib.add_book(removed, titled("Removed"));
    add_stored_file(lib, id, "removed content");
    const auto shelf = lib.add_collection("Keep", "keep");
    lib.add_to_collection(shelf, id);
    const std::int64_t ids[] = {id};
    // The book is removed while it is in Keep, and the library holds a row about it in
    // removed_books, which the restore is expected to use up.
    ASSERT_TRUE(remove_books(lib.library(), ids));
    ASSERT_EQ(lib.integer_of("SELECT count(*) FROM removed_books"), 1);
    const std::string survivor = "5a000000-0000-4000-8000-0000000000ff";
    add_stored_file(lib, lib.add_book(survivor, titled("Survivor")), "survivor content");
    // This sync item says that the backup's second book was merged into the survivor, so the
    // restore must follow it instead of creating the book again.
    lib.add_sync_item("book", "5a000000-0000-4000-8000-000000000002", R"({"into":["5a000000-0000-4000-8000-0000000000ff",1]})");

    const auto run = restore(lib, archive);
    ASSERT_TRUE(run.report) << core_error_display(run.report.error());
    EXPECT_EQ(run.report->added, 1u);
    EXPECT_EQ(run.report->existing, 1u);
    EXPECT_EQ(lib.integer_of("SELECT count(*) FROM removed_books"), 0);
    // The backup has no collections, so the place in Keep can only come from what the library kept
    // about the removed book. The survivor ends with two files: its own and the one from the book
    // merged into it.
    EXPECT_EQ(run_sqlite3(lib.folder() / "lekta.db",
                          "SELECT c.name FROM collection_books cb JOIN collections c ON c.id = cb.collection_id "
                          "JOIN books b ON b.id = cb.book_id WHERE b.uuid = '" + removed + "';"
                          "SELECT count(*) FROM files f JOIN books b ON b.id = f.book_id WHERE b.uuid = '" + survivor + "';"),
              "Keep\n2\n");
}

// In a library that syncs, an edit made since the last recording is recorded at the restore's
// start, ahead of the books the restore brings.
TEST(LibraryRestore, ASyncingLibraryRecordsItsOwnChangesFirst) {
    TestLibrary source;
    TempFolder out;
    add_stored_file(source, source.add_book("7a000000-0000-4000-8000-000000000001", titled("From the backup")),
                    "backed-up content");
    const fs::path archive = back_up(source, out / "b.zip");

    TestLibrary lib;
    const std::string own = "7a000000-0000-4000-8000-000000000002";
    add_stored_file(lib, lib.add_book(own, titled("Before")), "own content");
    {
        // Records the book as "Before" with an earlier stamp and saves it, so the library counts
        // as syncing and has a state that the next edit differs from.
        auto store = load_sync_items(lib.db(), lib.folder());
        ASSERT_TRUE(store);
        ASSERT_TRUE(record_local_changes(*store, lib.db(), kStartStamp - 60'000));
        ASSERT_TRUE(save_sync_item(*store, lib.db()));
    }
    // Changes the row directly, which leaves the sync record with the old title until something
    // records local changes again.
    lib.run("UPDATE books SET metadata = json_set(metadata, '$.title', 'After') WHERE uuid = ?1", own);

    const auto run = restore(lib, archive);
    ASSERT_TRUE(run.report) << core_error_display(run.report.error());
    EXPECT_EQ(run.report->added, 1u);
    // The field holds the value and its stamp, here ["After",1700000000000]. The restore's own
    // start stamp shows that the restore recorded the edit, since the earlier recording used a
    // stamp 60,000 lower.
    EXPECT_EQ(lib.text_of("SELECT json_extract(fields, '$.title') FROM sync_items WHERE kind = 'book' AND key = '" +
                          own + "'"),
              "[\"After\"," + std::to_string(kStartStamp) + "]");
}

TEST(LibraryRestore, FilesThatAreNoBackupChangeNothing) {
    TestLibrary lib;
    TempFolder out;
    write_whole_file(out / "notes.txt", "not a backup");
    // SQLite counts the rows changed on this connection, so an equal count afterwards shows that
    // no row was inserted, updated or deleted through it.
    const auto before = lib.db().total_changes();
    const auto run = restore(lib, out / "notes.txt");
    ASSERT_FALSE(run.report);
    EXPECT_EQ(core_error_display(run.report.error()), "This is not a backup made by Lekta");
    // The file is turned down before the first progress call, so not even a starting pair is
    // reported.
    EXPECT_TRUE(run.events.empty());
    EXPECT_EQ(lib.db().total_changes(), before);
}

TEST(LibraryRestore, AFullDiskEndsTheRestoreKeepingTheBooksBeforeIt) {
    // A mount namespace of its own, with private propagation, keeps the small file system made
    // below out of the rest of the machine. This needs privileges, so the test is skipped where
    // they are lacking.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "no mount namespace here";
    }
    TempFolder out;
    std::string books;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 1; i <= 5; ++i) {
        // Each file is 1 MiB of a different letter, b for the first up to f for the fifth, so that
        // no two share a hash and each needs its own space.
        const std::string bytes(1024 * 1024, static_cast<char>('a' + i));
        if (i > 1) books += ",";
        books += saved_book("6a000000-0000-4000-8000-00000000000" + std::to_string(i), "Big " + std::to_string(i),
                            saved_file("Books/" + std::to_string(i) + ".epub", bytes));
        files.emplace_back("Books/" + std::to_string(i) + ".epub", bytes);
    }
    const auto backup = folder_backup(out / "b", books, files,
                                      R"(,"collections":[{"name":"Shelf","books":["6a000000-0000-4000-8000-000000000001"]}])");
    const fs::path small = out / "small";
    fs::create_directories(small);
    // Two books take 2048k of the 2700k. The 652k left, which the database also uses, can't hold a
    // third file of 1024k, so the third copy runs out of space.
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2700k"), 0);
    {
        // Opened by hand because the library must live on the small file system. The block closes
        // it before the database is read from outside and the file system is unmounted.
        auto opened = open_library(small);
        ASSERT_TRUE(opened);
        auto guard = (*opened)->lock();
        ASSERT_TRUE(guard);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> events;
        auto report = restore_library(**guard, backup, kStartStamp, [&](std::uint64_t d, std::uint64_t t) { events.emplace_back(d, t); });
        ASSERT_FALSE(report);
        EXPECT_EQ(core_error_display(report.error()), "io error: No space left on device (os error 28)");
        // The last progress call stands at the two finished books out of five.
        EXPECT_EQ(events.back(), std::make_pair(std::uint64_t{2}, std::uint64_t{5}));
    }
    // Books finished before the failure stay, each with its file. The shelf is missing although
    // its only book was restored, so collections are not created once a book has failed this way.
    EXPECT_EQ(run_sqlite3(small / "lekta.db", "SELECT json_extract(metadata, '$.title') FROM books ORDER BY id;"
                                              "SELECT count(*) FROM files; SELECT count(*) FROM collections;"),
              "Big 1\nBig 2\n2\n0\n");
    // The part of the third file that did fit must be cleared away as well.
    EXPECT_TRUE(fs::is_empty(small / "downloads"));
    ::umount2(small.c_str(), MNT_DETACH);
}

TEST(LibraryRestore, UuidForms) {
    const std::string key = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
    // Upper case, missing hyphens, braces and a urn:uuid: prefix in mixed case all lead to the
    // same lower-case, hyphenated key, which is what makes uuids comparable.
    for (const std::string text : {"0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", "0F1E2D3C4B5A49688776A5B4C3D2E1F0",
                                   "{0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0}", "URN:uuid:0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"}) {
        EXPECT_EQ(parse_backup_uuid(text), key) << text;
    }
    // Braces and the prefix are accepted only around the hyphenated form. Also refused are empty
    // text, a digit beyond f, a hyphen moved by one place, and round brackets.
    for (const std::string text : {"not-a-uuid", "", "{0f1e2d3c4b5a49688776a5b4c3d2e1f0}", "urn:uuid:0f1e2d3c4b5a49688776a5b4c3d2e1f0",
                                   "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1fg", "0f1e2d3c-4b5a-4968-8776a-5b4c3d2e1f0",
                                   "(0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0)"}) {
        EXPECT_FALSE(parse_backup_uuid(text)) << text;
    }
}

}  // namespace
}  // namespace lekta
