/*
 * Builds real backups on disk with zip, 7z, pandoc and small Python scripts, then checks what
 * read_backup_manifest and read_backup_entry_to_memory make of them. A test fills a TempFolder,
 * has the manifest read first, and then asks the OpenedBackup in that result for entries by the
 * paths a manifest records. verdict and entry_bytes turn both outcomes into plain strings, so one
 * comparison covers success and failure alike. The generated manifest and the written book file
 * share kBookBytes, which keeps the recorded size and digest true.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/backup/backup_reader.hpp"
#include "core/base/sha256.hpp"
#include "run_tool.hpp"

namespace lekta {
namespace {

using testing::read_whole_file;
using testing::run_python;
using testing::run_tool;
using testing::shell_quote;
using testing::TempFolder;
using testing::write_whole_file;

namespace fs = std::filesystem;

// The words "several times over" are searched for by the checksum test, so they must stay and stay
// unique in a packed backup. The long run of x makes the text easy to compress, which lets the
// default zip options produce a compressed entry.
const std::string kBookBytes = "the book's own bytes, several times over: " + std::string(3000, 'x');
// These bytes are not valid UTF-8, so a reader that treated entries as text would change them. The
// space ends the last hex escape; a hex digit there would be taken into it.
const std::string kCoverBytes = "\xFF\xD8\xFF\xE0 a small cover";

// Describes one book, u1, whose files are the given paths. Each path gets the size and digest of
// kBookBytes, whatever really lies there. Paths are pasted in without JSON escaping, so they must
// not hold quotes or backslashes.
std::string manifest_for(const std::vector<std::string>& paths) {
    std::string files;
    for (const auto& path : paths) {
        // The comma goes before every item but the first, so one path gives {...} and two give
        // {...},{...}.
        if (!files.empty()) files += ",";
        files += R"({"path":")" + path + R"(","format":"epub","protection":"none","size":)" +
                 std::to_string(kBookBytes.size()) + R"(,"sha256":")" + sha256_hex(kBookBytes) + "\"}";
    }
    // The closing text ends, in this order, the files array, the book, the books array and the
    // whole object.
    return R"({"lekta_backup":1,"app":"1.6.0","created":"2026-01-02 03:04:05","books":[{"uuid":"u1","added_at":"d",)"
           R"("metadata":{"title":"T","authors":["A"],"identifiers":[],"tags":[]},"cover":"Covers/u1.jpg","files":[)" +
           files + "]}]}";
}

// An unpacked backup: the manifest, one book file and a cover.
void make_backup_folder(const fs::path& folder) {
    fs::create_directories(folder / "Books" / "A");
    fs::create_directories(folder / "Covers");
    // The path given here and the cover path built into manifest_for must match the two files
    // written next, or the entry lookups in the tests would find nothing.
    write_whole_file(folder / "lekta-backup.json", manifest_for({"Books/A/T.epub"}));
    write_whole_file(folder / "Books" / "A" / "T.epub", kBookBytes);
    write_whole_file(folder / "Covers" / "u1.jpg", kCoverBytes);
}

// Packs a folder's content with Info-ZIP; `options` go to zip.
fs::path zip_folder(const fs::path& folder, const fs::path& archive, const std::string& options = "-r -D") {
    // Changing into the folder first keeps its own name out of the entry names, so they begin with
    // "Books/" and not with a temporary path. The archive must therefore be an absolute path, and
    // lie outside the folder so that it does not pack itself.
    run_tool("cd " + shell_quote(folder.string()) + " && zip -q " + options + " " + shell_quote(archive.string()) + " .");
    return archive;
}

// A failed read comes back as "error: " plus the display text, so a test can expect either the
// content or a certain failure with the same EXPECT_EQ.
std::string entry_bytes(const OpenedBackup& backup, std::string_view name) {
    auto bytes = read_backup_entry_to_memory(backup, name);
    if (!bytes) return "error: " + core_error_display(bytes.error());
    return *bytes;
}

// Gives "read" when the manifest was accepted, else the error's display text. The content of the
// manifest is not looked at.
std::string verdict(const fs::path& path) {
    auto read = read_backup_manifest(path);
    return read ? "read" : core_error_display(read.error());
}

TEST(BackupReading, VerdictsOfFilesThatAreNoBackup) {
    TempFolder temp;
    make_backup_folder(temp / "src");
    const fs::path good = zip_folder(temp / "src", temp / "good.zip");
    const std::string not_backup(kNotABackupText);
    // Returns the path it wrote, so a case below can be a single expression. All cases share one
    // folder, so their file names must differ.
    auto write = [&](const std::string& name, const std::string& bytes) {
        write_whole_file(temp / name, bytes);
        return temp / name;
    };
    // Packs just one entry, named relative to a folder of its own ("x.zip" is packed from
    // "x.zip.d"). An entry with a folder in its name needs that folder to exist beforehand, as the
    // __MACOSX case arranges.
    auto in_archive = [&](const std::string& name, const std::string& entry, const std::string& manifest,
                          const std::string& options = "") {
        const fs::path dir = temp / (name + ".d");
        fs::create_directories(dir);
        write_whole_file(dir / entry, manifest);
        run_tool("cd " + shell_quote(dir.string()) + " && zip -q " + options + " " + shell_quote((temp / name).string()) +
                 " " + shell_quote(entry));
        return temp / name;
    };
    const std::string manifest = manifest_for({"Books/A/T.epub"});
    // The file is made by a function, not up front, so a tool that fails does so under the trace
    // of its own case.
    struct Case {
        const char* what;
        std::function<fs::path()> make;
        std::string expected;  // exact, or the beginning when it ends in ": "
    };
    const std::vector<Case> cases = {
        {"an EPUB made by pandoc",
         [&] {
             // An EPUB is itself a ZIP archive, so this one opens well and fails only for want of
             // a manifest.
             write_whole_file(temp / "book.md", "# A chapter\n\nText.\n");
             run_tool("pandoc " + shell_quote((temp / "book.md").string()) + " -o " + shell_quote((temp / "book.epub").string()) +
                      " --metadata title=Book");
             return temp / "book.epub";
         },
         not_backup},
        {"an empty file", [&] { return write("empty.zip", ""); }, not_backup},
        {"a text file", [&] { return write("notes.txt", "just some notes\n"); }, not_backup},
        {"a truncated archive",
         [&] {
             // The index of a ZIP archive stands at its end, so the first half has lost it.
             const std::string whole = read_whole_file(good);
             return write("cut.zip", whole.substr(0, whole.size() / 2));
         },
         not_backup},
        {"a split archive",
         [&] {
             const fs::path dir = temp / "big";
             make_backup_folder(dir);
             // Random bytes do not compress: 300000 of them need at least five segments of 64 KiB.
             // The book alone would fit into one, and nothing would be split.
             write_whole_file(dir / "Books" / "filler.bin", run_tool("head -c 300000 /dev/urandom"));
             return zip_folder(dir, temp / "split.zip", "-r -D -s 64k");
         },
         not_backup},
        {"only xlekta-backup.json", [&] { return in_archive("x.zip", "xlekta-backup.json", manifest); }, not_backup},
        {"only a __MACOSX manifest",
         [&] {
             fs::create_directories(temp / "mac.zip.d" / "__MACOSX");
             return in_archive("mac.zip", "__MACOSX/lekta-backup.json", manifest);
         },
         not_backup},
        {"a folder manifest with a byte order mark", [&] { return write("bom.json", "\xEF\xBB\xBF" + manifest); }, not_backup},
        {"a second JSON value", [&] { return write("two.json", manifest + "\n{}"); }, not_backup},
        {"version 1.0", [&] { return write("v10.json", R"({"lekta_backup":1.0,"books":[]})"); }, not_backup},
        {"version \"1\"", [&] { return write("vs.json", R"({"lekta_backup":"1","books":[]})"); }, not_backup},
        {"no version", [&] { return write("nov.json", R"({"app":"1.6.0","books":[]})"); }, not_backup},
        {"version 0", [&] { return write("v0.json", R"({"lekta_backup":0,"books":[]})"); }, not_backup},
        {"a top-level array", [&] { return write("arr.json", "[" + manifest + "]"); }, not_backup},
        {"an archive saved as .json", [&] { return write("archive.json", read_whole_file(good)); }, not_backup},
        {"version 2", [&] { return write("v2.json", R"({"lekta_backup":2})"); }, std::string(kNewerBackupText)},
        {"no books", [&] { return write("nobooks.json", R"({"lekta_backup":1,"app":"a","created":"c"})"); },
         "json error: missing field `books`"},
        {"an encrypted manifest", [&] { return in_archive("enc.zip", "lekta-backup.json", manifest, "-P secret"); },
         "archive error: "},
        {"a bzip2 manifest", [&] { return in_archive("bz.zip", "lekta-backup.json", manifest, "-Z bzip2"); }, "archive error: "},
        {"a missing path", [&] { return temp / "nowhere" / "b.zip"; }, "io error: No such file or directory (os error 2)"},
        {"white space after the manifest", [&] { return write("ws.json", manifest + " \n\t\r\n"); }, "read"},
        {"a real archive", [&] { return good; }, "read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string got = verdict(c.make());
        // An expected text ending in ": " fixes only the kind of error, leaving the library's own
        // wording open. The missing-field text is compared as a beginning too, so more detail may
        // follow it.
        if (c.expected.ends_with(": ") || c.expected.starts_with("json error: ")) EXPECT_TRUE(got.starts_with(c.expected)) << got;
        else EXPECT_EQ(got, c.expected);
    }
}

TEST(BackupReading, ArchiveEntriesAreFoundByTheNamesTheManifestRecords) {
    TempFolder temp;
    make_backup_folder(temp / "src");
    struct Case {
        const char* what;
        std::string options;
    };
    // Without -D the archive also holds entries for the folders themselves, which must not disturb
    // the lookup of files.
    for (const Case& c : {Case{"Info-ZIP", "-r -D"}, Case{"Info-ZIP with folder entries", "-r"}}) {
        SCOPED_TRACE(c.what);
        auto read = read_backup_manifest(zip_folder(temp / "src", temp / "b.zip", c.options));
        ASSERT_TRUE(read) << core_error_display(read.error());
        EXPECT_FALSE(read->backup.is_folder());
        EXPECT_EQ(entry_bytes(read->backup, "Books/A/T.epub"), kBookBytes);
        // The cover is asked for by the path parsed from the manifest, which ties the manifest's
        // names to the archive's.
        EXPECT_EQ(entry_bytes(read->backup, *read->manifest.books[0].cover), kCoverBytes);
        EXPECT_EQ(entry_bytes(read->backup, "Books/A/none.epub"), "error: its file is not in the backup");
        // zip updates an archive that already exists, so without this the second round would start
        // from the entries of the first.
        fs::remove(temp / "b.zip");
    }
    // Streamed with data descriptors, and packed by 7-Zip.
    run_tool("(cd " + shell_quote((temp / "src").string()) + " && zip -q -r - . | cat > " +
             shell_quote((temp / "stream.zip").string()) + ")");
    // The -tzip switch is needed because 7z otherwise chooses the format by itself, and "." puts
    // the folder's content at the root of the archive.
    run_tool("cd " + shell_quote((temp / "src").string()) + " && 7z a -tzip -bd " + shell_quote((temp / "7z.zip").string()) + " . > /dev/null");
    for (const char* name : {"stream.zip", "7z.zip"}) {
        SCOPED_TRACE(name);
        auto read = read_backup_manifest(temp / name);
        ASSERT_TRUE(read) << core_error_display(read.error());
        EXPECT_EQ(entry_bytes(read->backup, "Books/A/T.epub"), kBookBytes);
        EXPECT_EQ(entry_bytes(read->backup, "Covers/u1.jpg"), kCoverBytes);
    }
}

// Runs a Python script that gets the given paths as sys.argv[1:].
void python_with(const std::string& script, const std::vector<fs::path>& paths) {
    // The script gets a folder of its own, removed when this function returns, so nothing is added
    // to the caller's folder.
    TempFolder scratch;
    write_whole_file(scratch / "script.py", script);
    std::string line = "/usr/bin/python3 " + shell_quote((scratch / "script.py").string());
    for (const auto& path : paths) line += " " + shell_quote(path.string());
    // Error output is dropped because zipfile warns when a name is written twice, which one of the
    // scripts does on purpose.
    run_tool(line + " 2>/dev/null");
}

TEST(BackupReading, RepackedArchivesFindTheirRootAndComposedNames) {
    TempFolder temp;
    // The names are recorded in composed form (C3 A9 and C3 AF), while the archive below spells
    // two of them differently. Reading them therefore needs more than a comparison of bytes.
    write_whole_file(temp / "manifest.json",
                     manifest_for({"Books/A/Caf\xC3\xA9.epub", "Books/A/Na\xC3\xAFve.epub", "Books/A/T.epub"}));
    write_whole_file(temp / "book", kBookBytes);
    // The "__MACOSX" copy first, a decomposed name (flagged UTF-8), a code-page-437 name
    // without the flag (patched in afterwards, "\x8b" is ï) and one name twice.
    python_with(R"(
import sys, zipfile
out, manifest, book = sys.argv[1], open(sys.argv[2], 'rb').read(), open(sys.argv[3], 'rb').read()
with zipfile.ZipFile(out, 'w') as z:
    z.writestr('__MACOSX/My backup/lekta-backup.json', b'{"lekta_backup": 7}')
    z.writestr('My backup/lekta-backup.json', manifest)
    z.writestr('My backup/Books/A/Cafe\u0301.epub', book)
    z.writestr('My backup/Books/A/NaXve.epub', book)
    z.writestr('My backup/Books/A/T.epub', b'the earlier copy')
    z.writestr('My backup/Books/A/T.epub', book)
    z.writestr('Elsewhere/Books/A/Other.epub', book)
data = open(out, 'rb').read().replace(b'NaXve.epub', b'Na\x8bve.epub')
open(out, 'wb').write(data)
)", {temp / "repack.zip", temp / "manifest.json", temp / "book"});
    // The script swaps one byte for one byte, in the local and the central header alike, so all
    // offsets stay right. Names are not covered by an entry's CRC-32, so the archive remains
    // valid.
    auto read = read_backup_manifest(temp / "repack.zip");
    ASSERT_TRUE(read) << core_error_display(read.error());
    // Paths count from "My backup/", where the chosen manifest lies. For T.epub, which is there
    // twice, getting kBookBytes shows that the later entry wins.
    for (const SavedFile& file : read->manifest.books[0].files) {
        SCOPED_TRACE(file.path);
        EXPECT_EQ(entry_bytes(read->backup, file.path), kBookBytes);
    }
    // Asked for in its decomposed form, the composed entry is found all the same.
    EXPECT_EQ(entry_bytes(read->backup, "Books/A/Cafe\xCC\x81.epub"), kBookBytes);
    // The entry exists, one level above the root. It would be found if ".." were resolved, so the
    // refusal shows that names cannot climb out of the backup's root.
    EXPECT_EQ(entry_bytes(read->backup, "../Elsewhere/Books/A/Other.epub"), "error: its file is not in the backup");

    // Two candidate roots: the shorter prefix wins, whatever the order.
    python_with(R"(
import sys, zipfile
out, manifest = sys.argv[1], open(sys.argv[2], 'rb').read()
with zipfile.ZipFile(out, 'w') as z:
    z.writestr('a/b/lekta-backup.json', b'not the manifest')
    z.writestr('c/lekta-backup.json', manifest)
    z.writestr('c/Books/A/T.epub', b'c')
)", {temp / "roots.zip", temp / "manifest.json"});
    auto roots = read_backup_manifest(temp / "roots.zip");
    ASSERT_TRUE(roots) << core_error_display(roots.error());
    // The root "c/" has two characters against four in "a/b/", although "a/b/" comes first in the
    // archive. The single byte "c" does not match the recorded digest, so reading an entry does
    // not compare it with the manifest.
    EXPECT_EQ(entry_bytes(roots->backup, "Books/A/T.epub"), "c");
}

TEST(BackupReading, AlteredEntryBytesFailTheirChecksumAsIoErrors) {
    TempFolder temp;
    make_backup_folder(temp / "src");
    // With -0 the entries are stored as they are, so the book's text can be found in the archive.
    // Compressed, it would not appear there.
    const fs::path archive = zip_folder(temp / "src", temp / "b.zip", "-r -D -0");
    std::string bytes = read_whole_file(archive);
    const auto at = bytes.find("several times over");
    ASSERT_NE(at, std::string::npos);
    // Replacing s by S keeps the length, so headers and offsets still hold and only the entry's
    // CRC-32 disagrees.
    bytes[at] = 'S';
    write_whole_file(archive, bytes);
    auto read = read_backup_manifest(archive);
    // The manifest's own bytes were not touched, so opening succeeds and the damage shows only
    // when the book is read.
    ASSERT_TRUE(read) << core_error_display(read.error());
    auto book = read_backup_entry_to_memory(read->backup, "Books/A/T.epub");
    ASSERT_FALSE(book);
    EXPECT_EQ(book.error().kind, CoreError::Kind::Io) << core_error_display(book.error());
}

TEST(BackupReading, FolderBackupsStayInsideTheirFolder) {
    TempFolder temp;
    const fs::path folder = temp / "Backup";
    make_backup_folder(folder);
    // The outside file holds the expected content, so a reader that left the folder would return
    // kBookBytes and fail the comparison below.
    write_whole_file(temp / "outside.epub", kBookBytes);
    // The manifest of a folder backup may have any name, and its .json extension counts in upper
    // case too.
    fs::rename(folder / "lekta-backup.json", folder / "notes.JSON");
    auto read = read_backup_manifest(folder / "notes.JSON");
    ASSERT_TRUE(read) << core_error_display(read.error());
    EXPECT_TRUE(read->backup.is_folder());
    EXPECT_EQ(entry_bytes(read->backup, "Books/A/T.epub"), kBookBytes);
    // Doubled slashes and "." inside a path are tolerated, unlike a "./" at its start, which is
    // refused below.
    EXPECT_EQ(entry_bytes(read->backup, "Books//A/./T.epub"), kBookBytes);
    // "Books/../../outside.epub" goes into Books, back to Backup and up to the file outside, so a
    // check of the first part alone would let it through. The others are an absolute path, a
    // leading "./", a missing file, a file used as a folder and an empty name.
    for (const std::string& name : std::vector<std::string>{"../outside.epub", "Books/../../outside.epub", "/" + (temp / "outside.epub").string(),
                                   std::string("./Books/A/T.epub"), std::string("Books/missing.epub"),
                                   std::string("Books/A/T.epub/x"), std::string("")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(entry_bytes(read->backup, name), "error: its file is not in the backup");
    }

    // A file whose whole name is ".json" is an archive.
    make_backup_folder(temp / "packme");
    fs::create_directories(temp / "dot");
    zip_folder(temp / "packme", temp / "dot" / ".json");
    // std::filesystem treats the leading dot as part of the stem, so the path ".json" has no
    // extension.
    auto dot = read_backup_manifest(temp / "dot" / ".json");
    ASSERT_TRUE(dot) << core_error_display(dot.error());
    EXPECT_FALSE(dot->backup.is_folder());
}

TEST(BackupReading, DamagedArchivesNeverCrashTheReader) {
    TempFolder temp;
    make_backup_folder(temp / "src");
    const std::string whole = read_whole_file(zip_folder(temp / "src", temp / "b.zip"));
    const fs::path damaged = temp / "damaged.zip";
    // Any outcome is fine as long as the calls return. When the manifest still reads, its files
    // are read too, so damage that shows only in an entry is exercised as well.
    auto try_read = [&](const std::string& bytes) {
        write_whole_file(damaged, bytes);
        auto read = read_backup_manifest(damaged);
        if (read) {
            for (const auto& file : read->manifest.books[0].files) (void)read_backup_entry_to_memory(read->backup, file.path);
        }
    };
    // Tries every length from the empty file up to one byte short of the whole archive.
    for (std::size_t length = 0; length < whole.size(); ++length) try_read(whole.substr(0, length));
    // Every byte of the first local header, and of the central directory and end record.
    const std::size_t directory = whole.rfind(std::string("PK\x01\x02", 4), whole.rfind(std::string("PK\x05\x06", 4)));
    std::vector<std::size_t> places;
    // The fixed part of a local header is 30 bytes, so 46 places also reach the 16 bytes that
    // follow it.
    for (std::size_t i = 0; i < 46; ++i) places.push_back(i);
    for (std::size_t i = whole.find(std::string("PK\x01\x02", 4)); i < whole.size(); ++i) places.push_back(i);
    ASSERT_NE(directory, std::string::npos);
    for (std::size_t place : places) {
        // The masks flip the lowest bit, the highest bit and all bits: 0x50 becomes 0x51, 0xD0 and
        // 0xAF.
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            // A fresh copy each time, so exactly one byte differs from the good archive.
            std::string bytes = whole;
            bytes[place] = static_cast<char>(bytes[place] ^ flip);
            try_read(bytes);
        }
    }
}

}  // namespace
}  // namespace lekta
