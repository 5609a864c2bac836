/*
 * Fills throwaway libraries, backs them up through back_up, and judges the archives from three
 * sides: the project's own reader, outside ZIP tools, and the raw bytes. back_up first makes a
 * plan and then hands it to the writer, whose progress calls are collected in Events for
 * comparison. python_listing gives one tab-separated line per entry, which lines_of and split take
 * apart again. Problems with single books are expected in the report, while a bad destination or a
 * full disk is expected as an error. The conversion of entry dates is tested directly, without an
 * archive.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sched.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/backup/backup_reader.hpp"
#include "core/backup/backup_writer.hpp"
#include "core/base/sha256.hpp"
#include "library_fixture.hpp"
#include "stored_book_files.hpp"
#include "run_tool.hpp"

namespace lekta {
namespace {

using testing::read_whole_file;
using testing::shell_quote;
using testing::TempFolder;
using testing::add_stored_file;
using testing::TestLibrary;
using testing::titled;
using testing::write_whole_file;

namespace fs = std::filesystem;

const fs::path kFixtures = LEKTA_FIXTURES_DIR;

// Writes the file first and then points the book's row at it. Both use the same path, relative to
// the library's folder.
void set_cover(TestLibrary& lib, std::int64_t book, const std::string& file_name, const std::string& bytes) {
    lib.write_file("covers/" + file_name, bytes);
    lib.run("UPDATE books SET cover_path = ?1 WHERE id = ?2", "covers/" + file_name, book);
}

// Keeps the progress calls in the order they came, as pairs of done and total.
struct Events {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    // The callback holds a pointer to this object, so the object must stay in place until the
    // backup is finished. Calls are only appended: used for two backups, it holds the calls of
    // both.
    BackupProgress sink() {
        return [this](std::uint64_t done, std::uint64_t total) { seen.emplace_back(done, total); };
    }
};

// A failed plan is passed on as the error of the whole backup, so tests see one result for both
// steps. The settings amount to {"kindle":{"method":"app"}}. The plan is moved into the writer and
// cannot be used again.
CoreResult<BackupReport> back_up(TestLibrary& lib, const fs::path& dest, Events& events, Zip64Thresholds thresholds = {}) {
    auto plan = plan_backup(lib.library(), nlohmann::json{{"kindle", {{"method", "app"}}}});
    if (!plan) return std::unexpected(plan.error());
    return write_backup_archive(std::move(*plan), dest, events.sink(), thresholds);
}

// Every entry as Python's zipfile sees it: name, method, date, mode, central extra in hex.
std::string python_listing(const fs::path& archive) {
    // The archive's path travels over standard input, hence the strip(). testzip reads every entry
    // and returns None only when all checksums hold, so a listing is also an integrity check.
    return testing::run_python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.stdin.read().strip()) as z:
    assert z.testzip() is None
    assert z.comment == b''
    for i in z.infolist():
        print('\t'.join([i.filename, str(i.compress_type), '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time,
                         oct(i.external_attr >> 16), i.extra.hex()]))
)", archive.string());
}

// Whether tools we did not write accept the archive.
void expect_tools_accept(const fs::path& archive) {
    const std::string quoted = shell_quote(archive.string());
    // std::system gives 0 when the command succeeded. EXPECT rather than ASSERT lets the other
    // tools have their say after one has refused the archive.
    EXPECT_EQ(std::system(("unzip -tq " + quoted + " > /dev/null").c_str()), 0);
    EXPECT_EQ(std::system(("7z t " + quoted + " > /dev/null").c_str()), 0);
    EXPECT_EQ(std::system(("bsdtar -tvf " + quoted + " > /dev/null").c_str()), 0);
    // Only the assertions inside the script matter here; the listing itself is thrown away.
    EXPECT_NO_THROW(python_listing(archive));
}

// Keeps empty parts, also at the end: "a\t" gives "a" and "". The listing relies on this, since an
// entry without extra fields ends in an empty fifth column.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        // For the last part, end is npos, and npos minus start is still far more than what is
        // left, so substr stops at the end of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Unlike split, gives no empty part after a final newline: "a\nb\n" is two lines, and an empty
// text is none. The tests can thus count entries by counting lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

TEST(BackupWriting, NamesLayoutAndEntrySettings) {
    TestLibrary lib;
    TempFolder out;
    const std::string epub2 = read_whole_file(kFixtures / "pandoc-epub2.epub");
    const std::string epub3 = read_whole_file(kFixtures / "pandoc-epub3.epub");
    const std::string calibre = read_whole_file(kFixtures / "calibre.epub");
    const std::string cover = read_whole_file(kFixtures / "src" / "cover.jpg");
    const auto a = lib.add_book("aaaaaaaa-0000-4000-8000-000000000001", titled("Emma", {"Anna"}));
    add_stored_file(lib, a, epub2, "epub");
    // The stored cover has no extension, so the .jpg expected in the archive cannot come from its
    // name.
    set_cover(lib, a, "cover-without-extension", cover);
    // Title and author differ from the first book only in letter case. The archive must still keep
    // the two apart on file systems that ignore case, hence the expected "emma (2)".
    add_stored_file(lib, lib.add_book("bbbbbbbb-0000-4000-8000-000000000002", titled("emma", {"anna"})), epub3, "epub");
    // This book has no author and a title with characters that file systems refuse: "a/b:c?"
    // should become "a-b-c-", under "Unknown author".
    const auto c = lib.add_book("cccccccc-0000-4000-8000-000000000003", titled("a/b:c?"));
    add_stored_file(lib, c, calibre, "epub");
    // The added text gives this copy a digest of its own. Its format is in upper case, yet the
    // expected extension is lower case, so the name clashes with the first file and takes " (2)".
    add_stored_file(lib, c, calibre + " another copy", "EPUB");
    // The same title in NFC and in NFD: two names in the archive.
    add_stored_file(lib, lib.add_book("dddddddd-0000-4000-8000-000000000004", titled("Caf\xC3\xA9", {"Z"})), "nfc", "txt");
    add_stored_file(lib, lib.add_book("eeeeeeee-0000-4000-8000-000000000005", titled("Cafe\xCC\x81", {"Z"})), "nfd", "txt");

    Events events;
    auto report = back_up(lib, out / "backup.zip", events);
    ASSERT_TRUE(report) << core_error_display(report.error());
    EXPECT_EQ(report->books, 5u);
    EXPECT_TRUE(report->problems.empty());
    EXPECT_EQ(report->bytes, fs::file_size(out / "backup.zip"));

    const auto listing = lines_of(python_listing(out / "backup.zip"));
    std::vector<std::string> names;
    for (const auto& line : listing) {
        const auto fields = split(line, '\t');
        // Stops here if a line is cut differently, since the fields are used by their index below.
        ASSERT_EQ(fields.size(), 5u) << line;
        names.push_back(fields[0]);
        // Method 8 is Deflate and 0 means stored: only the manifest is compressed.
        EXPECT_EQ(fields[1], fields[0] == "lekta-backup.json" ? "8" : "0") << line;
        // A regular file that its owner may write and everyone may read.
        EXPECT_EQ(fields[3], "0o100644") << line;
        EXPECT_EQ(fields[4], "") << line;  // no extra fields below 2 GiB
    }
    // The order is part of the check: each book's files, then its cover, and the manifest last.
    // The two spellings of Café keep their own bytes, but count as one name when clashes are
    // looked for.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Books/Anna/Emma.epub", "Covers/aaaaaaaa-0000-4000-8000-000000000001.jpg",
                         "Books/anna/emma (2).epub", "Books/Unknown author/a-b-c-.epub",
                         "Books/Unknown author/a-b-c- (2).epub", "Books/Z/Caf\xC3\xA9.txt",
                         "Books/Z/Cafe\xCC\x81 (2).txt", "lekta-backup.json"}));
    // grep succeeds when it finds the words, so the comparison with false demands that no entry is
    // a folder.
    EXPECT_EQ(std::system(("zipinfo -v " + shell_quote((out / "backup.zip").string()) + " | grep -q 'is a directory'").c_str()) == 0,
              false);
    expect_tools_accept(out / "backup.zip");

    auto read = read_backup_manifest(out / "backup.zip");
    ASSERT_TRUE(read) << core_error_display(read.error());
    EXPECT_EQ(read->manifest.app, "1.6.0");
    // The time comes from the clock, so only its shape is checked: "2026-01-02 03:04:05" has 19
    // characters, with a dash at index 4 and a colon at index 13.
    ASSERT_EQ(read->manifest.created.size(), 19u);
    EXPECT_EQ(read->manifest.created[4], '-');
    EXPECT_EQ(read->manifest.created[13], ':');
    // A failed read turns into an empty string, which differs from the fixture and so fails the
    // comparison without a crash.
    EXPECT_EQ(read_backup_entry_to_memory(read->backup, read->manifest.books[0].files[0].path).value_or(""), epub2);
    EXPECT_EQ(read_backup_entry_to_memory(read->backup, *read->manifest.books[0].cover).value_or(""), cover);
    for (const SavedBook& book : read->manifest.books) {
        for (const SavedFile& file : book.files) {
            EXPECT_EQ(sha256_hex(read_backup_entry_to_memory(read->backup, file.path).value_or("")), file.sha256) << file.path;
        }
    }
    // Six book files and one cover.
    EXPECT_EQ(events.seen.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{7}));
    EXPECT_EQ(events.seen.back(), std::make_pair(std::uint64_t{7}, std::uint64_t{7}));
    // One call before the first file and one after each of the seven.
    EXPECT_EQ(events.seen.size(), 8u);
}

TEST(BackupWriting, FilesThatCannotBeCopiedBecomeProblems) {
    TestLibrary lib;
    TempFolder out;
    add_stored_file(lib, lib.add_book("u1", titled("B1")), "first book", "epub");
    const auto b2 = lib.add_book("u2", titled("B2"));
    add_stored_file(lib, b2, "second book", "epub");
    const auto b3 = lib.add_book("u3", titled("B3"));
    add_stored_file(lib, b3, "third book", "epub");
    // This book has no file at all, so there is nothing to copy for it.
    lib.add_book("u4", titled("B4"));
    const auto b5 = lib.add_book("u5", titled("B5"));
    add_stored_file(lib, b5, "fifth book", "epub");
    const std::string b2_sha = sha256_hex("second book"), b3_sha = sha256_hex("third book");
    // The library keeps a file under books, in a folder named by the first two digits of its
    // digest, with the whole digest as its name. Removing it leaves the database row pointing at
    // nothing.
    fs::remove(lib.folder() / "books" / b2_sha.substr(0, 2) / (b2_sha + ".epub"));
    // The file keeps the name made from its old content, so the damage shows only when the bytes
    // are hashed.
    write_whole_file(lib.folder() / "books" / b3_sha.substr(0, 2) / (b3_sha + ".epub"), "changed content");
    // Stored bytes and file name stay as they are; only the recorded digest changes its case. That
    // alone must count as damage, so digests are compared exactly.
    lib.run("UPDATE files SET sha256 = upper(sha256) WHERE book_id = ?1", b5);

    Events events;
    auto report = back_up(lib, out / "b.zip", events);
    ASSERT_TRUE(report) << core_error_display(report.error());
    // Only B1 had a file copied, and the four books with problems are not counted.
    EXPECT_EQ(report->books, 1u);
    EXPECT_EQ(report->bytes, fs::file_size(out / "b.zip"));
    // B4 comes first although it was added fourth: a book without a file is listed before the
    // failed copies, which follow in book order.
    EXPECT_EQ(report->problems, (std::vector<std::string>{"\"B4\": its file is not on this computer",
                                                           "\"B2\": its file is missing from the library",
                                                           "\"B3\": its file in the library is damaged",
                                                           "\"B5\": its file in the library is damaged"}));
    // The total of four leaves out B4. Copies that fail still move the count on, so progress
    // reaches the end.
    EXPECT_EQ(events.seen, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    const auto listing = lines_of(python_listing(out / "b.zip"));
    // A failed copy leaves no entry behind, only B1 and the manifest.
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_TRUE(listing[0].starts_with("Books/Unknown author/B1.epub\t"));
    EXPECT_TRUE(listing[1].starts_with("lekta-backup.json\t"));
    auto read = read_backup_manifest(out / "b.zip");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->manifest.books.size(), 5u);
    // Books with problems stay in the manifest with their details, but name no files, so a reader
    // is not sent after entries that are not there.
    for (std::size_t i = 1; i < 5; ++i) EXPECT_TRUE(read->manifest.books[i].files.empty()) << i;
    expect_tools_accept(out / "b.zip");
}

TEST(BackupWriting, AnEmptyLibraryGivesTheManifestAlone) {
    TestLibrary lib;
    TempFolder out;
    lib.add_collection("Empty shelf", "empty shelf");
    Events events;
    auto report = back_up(lib, out / "empty.zip", events);
    ASSERT_TRUE(report) << core_error_display(report.error());
    // Even with nothing to copy, progress is reported once, as zero of zero.
    EXPECT_EQ(events.seen, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}}));
    EXPECT_EQ(report->books, 0u);
    const auto listing = lines_of(python_listing(out / "empty.zip"));
    ASSERT_EQ(listing.size(), 1u);
    auto read = read_backup_manifest(out / "empty.zip");
    ASSERT_TRUE(read);
    // A collection without books is saved all the same, with an empty list of members.
    EXPECT_EQ(read->manifest.collections, (std::vector<SavedCollection>{{"Empty shelf", {}}}));
}

TEST(BackupWriting, DestinationsThatAreRefused) {
    TestLibrary lib;
    add_stored_file(lib, lib.add_book("u1", titled("B1")), "first book", "epub");
    // The books folder lies below the library's root, so the refusal must cover subfolders too.
    const std::string inside = (lib.folder() / "books" / "b.zip").string();
    struct Case {
        std::string dest;
        std::string expected;
    };
    // An empty path and "/" have no file name to save under, while "/nonexistent/x.zip" has one
    // but lacks its folder, which shows as an error of the system.
    for (const Case& c : {Case{inside, "That folder belongs to Lekta's library. Choose another one"},
                          Case{"/nonexistent/x.zip", "io error: No such file or directory (os error 2)"},
                          Case{"", "Choose a file name to save to"}, Case{"/", "Choose a file name to save to"}}) {
        SCOPED_TRACE(c.dest);
        Events events;
        auto report = back_up(lib, c.dest, events);
        ASSERT_FALSE(report);
        EXPECT_EQ(core_error_display(report.error()), c.expected);
        // A refusal comes before the first progress call.
        EXPECT_TRUE(events.seen.empty());
    }
    // Looks through the whole library folder, since a temporary file left by the refused backup
    // would lie next to its destination.
    for (const auto& entry : fs::recursive_directory_iterator(lib.folder())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".lekta-backup-")) << entry.path();
    }
}

TEST(BackupWriting, AFullDiskLeavesTheOldArchiveAndNoTemporaryFile) {
    // A small tmpfs of our own, in a mount namespace of this test process.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        // Both calls need rights that an ordinary process may lack. The second keeps the mount
        // made below from spreading to other namespaces.
        GTEST_SKIP() << "no mount namespace here";
    }
    TestLibrary lib;
    TempFolder out;
    // The mount covers what the folder held before, so it must come before old.zip is written.
    ASSERT_EQ(::mount("tmpfs", out.path().c_str(), "tmpfs", 0, "size=64k"), 0);
    write_whole_file(out / "old.zip", "the previous backup");
    // Book files are stored uncompressed, so these 204800 bytes cannot fit into 64 KiB. The
    // library lies in another folder and does not use up the small disk.
    add_stored_file(lib, lib.add_book("u1", titled("Big")), std::string(200 * 1024, 'b'), "epub");
    Events events;
    auto report = back_up(lib, out / "old.zip", events);
    ASSERT_FALSE(report);
    EXPECT_EQ(core_error_display(report.error()), "io error: No space left on device (os error 28)");
    // The old backup must survive until a new one is complete, so the destination may not be
    // opened for writing directly.
    EXPECT_EQ(read_whole_file(out / "old.zip"), "the previous backup");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out.path())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"old.zip"});
    ::umount(out.path().c_str());
}

TEST(BackupWriting, EntryDatesComeFromTheCreationTime) {
    // A DOS date is (year - 1980) * 512 + month * 32 + day, and a time is hours * 2048 + minutes *
    // 32 + half the seconds. A creation time that cannot be converted is expected to give a
    // default DosDateTime.
    struct Case {
        std::string created;
        DosDateTime expected;
    };
    // In the first case 2026 becomes 46, and 59 seconds become 29. Years from 1980 to 2107 fit,
    // since 127 is the most that seven bits hold. The extra 99999 is passed over as if it were not
    // there. A leap second, 60, is accepted but gives 29 like 59, while 61 is refused.
    const std::vector<Case> cases = {
        {"2026-03-05 14:07:59", {static_cast<std::uint16_t>(46 * 512 + 3 * 32 + 5), static_cast<std::uint16_t>(14 * 2048 + 7 * 32 + 29)}},
        {"2026-03-05 14:07", {}},                                  // five numbers
        {"2026-04-31 10:00:00", {}},                               // 31 April
        {"2024-02-29 00:00:00", {static_cast<std::uint16_t>(44 * 512 + 2 * 32 + 29), 0}},
        {"2023-02-29 00:00:00", {}},
        {"2026-03-05 99999 14:07:59", {static_cast<std::uint16_t>(46 * 512 + 3 * 32 + 5), static_cast<std::uint16_t>(14 * 2048 + 7 * 32 + 29)}},
        {"2026-03-05 23:59:60", {static_cast<std::uint16_t>(46 * 512 + 3 * 32 + 5), static_cast<std::uint16_t>(23 * 2048 + 59 * 32 + 29)}},
        {"2026-03-05 23:59:61", {}},
        {"2107-12-31 23:59:58", {static_cast<std::uint16_t>(127 * 512 + 12 * 32 + 31), static_cast<std::uint16_t>(23 * 2048 + 59 * 32 + 29)}},
        {"2108-01-01 00:00:00", {}},
        {"1979-12-31 23:59:59", {}},
        {"2026-259-05 14:07:59", {static_cast<std::uint16_t>(46 * 512 + 3 * 32 + 5), static_cast<std::uint16_t>(14 * 2048 + 7 * 32 + 29)}},  // 259 keeps its low 8 bits: 3
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.created);
        EXPECT_EQ(backup_dos_time(c.created), c.expected);
    }
}

TEST(BackupWriting, LargeFilesAndFarOffsetsGetZip64Records) {
    TestLibrary lib;
    TempFolder out;
    // The last argument is the size recorded in the library, which need not match the 13 bytes
    // stored. This gets past 2 GiB without a huge file; the next book claims 2147483647, one byte
    // less than 2 GiB.
    add_stored_file(lib, lib.add_book("u1", titled("Claims three GB")), "small content", "epub", 3000000000);
    add_stored_file(lib, lib.add_book("u2", titled("Just under")), "other content", "epub", 2147483647);
    Events events;
    // Recorded sizes that do not match the files only matter for the marking: the copies
    // themselves hash as recorded.
    auto report = back_up(lib, out / "large.zip", events);
    ASSERT_TRUE(report) << core_error_display(report.error());
    const auto listing = lines_of(python_listing(out / "large.zip"));
    // Two books and the manifest. In the hex below, 0100 is the field's number and 1000 its length
    // of 16, both with the low byte first, followed by two eight-byte sizes of 0d, which is 13.
    ASSERT_EQ(listing.size(), 3u);
    // The 0x0001 extra with the two actual sizes (13 bytes each) in the central header...
    EXPECT_EQ(split(listing[0], '\t')[4], "010010000d000000000000000d00000000000000") << listing[0];
    EXPECT_EQ(split(listing[1], '\t')[4], "") << listing[1];
    // ...and in the local header, right after the name.
    const std::string bytes = read_whole_file(out / "large.zip");
    const std::string name = "Books/Unknown author/Claims three GB.epub";
    // The first match is the local header, because the central directory comes after all the
    // entries.
    const auto at = bytes.find(name);
    ASSERT_NE(at, std::string::npos);
    // The explicit length is needed because the text contains zero bytes, at which a plain literal
    // would end.
    EXPECT_EQ(bytes.substr(at + name.size(), 4), std::string("\x01\x00\x10\x00", 4));
    auto read = read_backup_manifest(out / "large.zip");
    ASSERT_TRUE(read);
    // The manifest repeats the recorded size, while the headers carry the actual one.
    EXPECT_EQ(read->manifest.books[0].files[0].size, 3000000000u);
    expect_tools_accept(out / "large.zip");

    // With the thresholds lowered, offsets and the end records take their ZIP64 forms.
    for (std::uint64_t i = 0; i < 5; ++i) {
        // The number in each text gives each file a digest of its own, so no two books share a
        // stored file.
        add_stored_file(lib, lib.add_book("m" + std::to_string(i), titled("More " + std::to_string(i))),
                        "more content " + std::to_string(i), "pdf");
    }
    // Seven books and the manifest make eight entries, well above the lowered limit of three, and
    // the later entries start beyond offset 200. The events pile up on those of the first backup
    // and are not looked at again.
    auto lowered = back_up(lib, out / "lowered.zip", events, Zip64Thresholds{.offset = 200, .entries = 3});
    ASSERT_TRUE(lowered) << core_error_display(lowered.error());
    expect_tools_accept(out / "lowered.zip");
    const std::string lowered_bytes = read_whole_file(out / "lowered.zip");
    // These are the signatures of the ZIP64 end record and of the locator that points to it.
    EXPECT_NE(lowered_bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
    EXPECT_NE(lowered_bytes.find(std::string("PK\x06\x07", 4)), std::string::npos);
    auto reread = read_backup_manifest(out / "lowered.zip");
    ASSERT_TRUE(reread) << core_error_display(reread.error());
    // The two books from before and the five added since, read back through the ZIP64 records.
    EXPECT_EQ(reread->manifest.books.size(), 7u);
}

}  // namespace
}  // namespace lekta
