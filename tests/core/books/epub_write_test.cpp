/*
 * Checks write_epub_copy against small books built in a temporary folder. Its outcomes are a
 * byte-for-byte copy, an edited archive, either of these with a note on what was left out, or an
 * error that leaves the destination untouched. A typical test builds a book from package,
 * describes the library's side with book_with and epub_file, calls copy, and then compares the two
 * files or lists the archive's entries. Since book_with and kTitled agree on the language, the
 * title alone often decides whether there is anything to edit.
 */
#include "core/books/epub_write.hpp"

#include "core/books/epub.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"
#include "zip_builder.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>

namespace lekta {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::run_python;
using testing::run_tool;
using testing::shell_quote;
using testing::TempFolder;
using testing::write_epub;
using testing::write_whole_file;

// These start with the real signatures of JPEG and PNG, but plain text follows. No decoder could
// open them, so the copy must carry the bytes through as they are.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg image";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png image";

// Both arguments are pasted in unchanged, so callers bring their own indentation, line ends and
// escapes. Tests compare whole documents built here with what the writer produced, so a change of
// white space in this text matters.
std::string package(const std::string& metadata, const std::string& manifest = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
           "unique-identifier=\"uid\">\n"
           "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:opf=\"http://www.idpf.org/2007/opf\">\n" +
           metadata +
           "  </metadata>\n  <manifest>\n"
           "    <item id=\"text\" href=\"text.xhtml\" media-type=\"application/xhtml+xml\"/>\n" +
           manifest + "  </manifest>\n  <spine><itemref idref=\"text\"/></spine>\n</package>\n";
}

// Matches book_with("Saltmarsh") in title and language, which makes that pair the case with
// nothing to change.
const std::string kTitled =
    package("    <dc:title>Saltmarsh</dc:title>\n    <dc:language>en</dc:language>\n");

Book book_with(const std::string& title) {
    Book book;
    book.metadata.title = title;
    book.metadata.language = "en";
    return book;
}

// The default protection allows edits; tests pass another one to see the file copied as it is.
BookFile epub_file(const fs::path& path, Protection protection = Protection::none) {
    BookFile file;
    file.path = path.string();
    file.format = Format::epub;
    file.protection = protection;
    return file;
}

// The result has two layers. An error means that no copy was made; otherwise the optional text is
// a note about edits that were left out, and nullopt says there were none.
CoreResult<std::optional<std::string>> copy(const Book& book, const BookFile& file,
                                            const fs::path& destination) {
    return write_epub_copy(book, file, destination);
}

// The entries of an archive as Python's zipfile and the raw local headers show them: name,
// method, CRC, date, Unix mode, central and local extra fields and a digest of the raw
// (compressed) bytes; then the archive comment.
std::string archive_listing(const fs::path& path) {
    // A local header has 30 fixed bytes, with the lengths of name and extra field at offsets 26
    // and 28. For "mimetype" without extra fields the data therefore starts at o + 30 + 8 + 0 = o
    // + 38. The digest covers the compressed bytes, so an entry that was unpacked and packed again
    // with other settings shows up even if its content is the same.
    return run_python(R"(
import hashlib, struct, sys, zipfile
path = sys.argv[1] if len(sys.argv) > 1 else sys.stdin.read().strip()
data = open(path, "rb").read()
with zipfile.ZipFile(path) as z:
    for i in z.infolist():
        o = i.header_offset
        name_len, extra_len = struct.unpack_from("<HH", data, o + 26)
        local_extra = data[o + 30 + name_len:o + 30 + name_len + extra_len]
        # The fields of the local header, in the order of their ids: libzip writes the
        # same fields, not always in the same order.
        fields, at = [], 0
        while at + 4 <= len(local_extra):
            size = struct.unpack_from("<H", local_extra, at + 2)[0]
            fields.append(local_extra[at:at + 4 + size])
            at += 4 + size
        local_extra = b"".join(sorted(fields))
        raw = data[o + 30 + name_len + extra_len:o + 30 + name_len + extra_len + i.compress_size]
        print(i.filename, i.compress_type, "%08x" % i.CRC, i.date_time, oct(i.external_attr >> 16),
              i.extra.hex(), local_extra.hex(), hashlib.sha256(raw).hexdigest()[:16])
    print("comment", z.comment)
)",
                      path.string());
}

// A missing or unreadable entry gives a marker text instead of an error, so that a comparison in a
// test fails with a message that tells which it was.
std::string entry_bytes(const ZipArchive& archive, std::string_view name) {
    const auto index = archive.find(name);
    if (!index) return "(missing)";
    const auto bytes = archive.read(*index, kMaxEntryBytes);
    return bytes ? *bytes : "(unreadable)";
}

// A line end closes a line and does not open another: "a\nb\n" gives two lines, not three. Empty
// lines in between are kept.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// An EPUB made by Info-ZIP from a folder: a stored mimetype first, then entries that carry
// extra fields (time stamps, owners), and an archive comment.
fs::path zip_tool_epub(const TempFolder& folder, const std::string& opf) {
    const auto tree = folder / "tree";
    fs::create_directories(tree / "META-INF");
    fs::create_directories(tree / "OEBPS");
    write_whole_file(tree / "mimetype", "application/epub+zip");
    write_whole_file(
        tree / "META-INF/container.xml",
        "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
        "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
        "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
        "</container>\n");
    write_whole_file(tree / "OEBPS/content.opf", opf);
    write_whole_file(tree / "OEBPS/text.xhtml",
                     "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>\n");
    const auto book = folder / "book.epub";
    // The order of the calls fixes the layout. The first stores mimetype uncompressed (-0) and
    // without extra fields (-X), as the EPUB container format wants it; the second appends the
    // folders with theirs; the third sets the comment from standard input. Changing into the tree
    // first makes the entry names relative to it.
    run_tool("cd " + shell_quote(tree.string()) + " && zip -q -X -0 " + shell_quote(book.string()) +
             " mimetype && zip -q -r " + shell_quote(book.string()) +
             " META-INF OEBPS && echo 'a comment' | zip -q -z " + shell_quote(book.string()));
    return book;
}

// The library's title differs from the book's, yet the copies carry neither an edit nor a note. A
// PDF is not edited at all, and an EPUB only when its protection is known to be none.
TEST(EpubCopy, FilesThatAreNotEditedAreCopiedByteForByte) {
    TempFolder folder;
    write_epub(folder / "book.epub", "content.opf", kTitled);
    write_whole_file(folder / "book.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n");
    ::chmod((folder / "book.pdf").c_str(), 0640);
    ::chmod((folder / "book.epub").c_str(), 0604);
    // The two modes differ from each other and from the usual 0644, so a copy that merely got
    // default permissions fails.
    const struct {
        const char* name;
        fs::path source;
        Format format;
        Protection protection;
        mode_t mode;
    } cases[] = {
        {"pdf", folder / "book.pdf", Format::pdf, Protection::none, 0640},
        {"epub with drm", folder / "book.epub", Format::epub, Protection::drm, 0604},
        {"epub of unknown protection", folder / "book.epub", Format::epub, Protection::unknown,
         0604},
    };
    for (const auto& c : cases) {
        BookFile file = epub_file(c.source, c.protection);
        file.format = c.format;
        const auto destination = folder / (std::string(c.name) + ".out");
        const auto result = copy(book_with("Another title"), file, destination);
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(*result, std::nullopt) << c.name;
        EXPECT_EQ(read_whole_file(destination), read_whole_file(c.source)) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(destination.c_str(), &st), 0);
        // The mask keeps the set-user-ID, set-group-ID and sticky bits in the comparison too.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    }
    // The copy may use files with this prefix while it works, but none may remain beside the
    // result.
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".lekta-"))
            << "left behind: " << entry.path();
    }
}

TEST(EpubCopy, NothingToChangeGivesAByteCopy) {
    TempFolder folder;
    // A byte-order mark stays when nothing needs an edit.
    write_epub(folder / "book.epub", "OEBPS/content.opf", "\xEF\xBB\xBF" + kTitled);
    // The spaces around the title do not count as a change: " Saltmarsh " is taken as equal to the
    // book's "Saltmarsh".
    const auto result =
        copy(book_with(" Saltmarsh "), epub_file(folder / "book.epub"), folder / "out.epub");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(read_whole_file(folder / "out.epub"), read_whole_file(folder / "book.epub"));
}

TEST(EpubCopy, EditedArchiveKeepsUntouchedEntriesAsStored) {
    TempFolder folder;
    // Two byte-order marks stand before the XML here. The title changes in this test, so the
    // package document is rewritten, unlike in the test above.
    const auto book_path = zip_tool_epub(folder, "\xEF\xBB\xBF\xEF\xBB\xBF" + kTitled);
    write_whole_file(folder / "cover.png", kPng);
    Book book = book_with("Marsh & Sea");
    book.cover_path = (folder / "cover.png").string();
    const auto destination = folder / "out.epub";
    const auto result = copy(book, epub_file(book_path), destination);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(*result, std::nullopt);

    const auto before = lines_of(archive_listing(book_path));
    const auto after = lines_of(archive_listing(destination));
    ASSERT_EQ(before.size(), 7u);  // mimetype, two folders, container, package, text, comment
    // The one extra line is the cover entry, as the book had none to replace.
    ASSERT_EQ(after.size(), before.size() + 1);
    for (std::size_t i = 0; i < 6; ++i) {
        if (before[i].starts_with("OEBPS/content.opf ")) {
            // Written anew: DEFLATE, 1980-01-01 00:00:00, a regular file 0644, no extra fields.
            EXPECT_TRUE(after[i].starts_with("OEBPS/content.opf 8 ")) << after[i];
            EXPECT_NE(after[i].find(" (1980, 1, 1, 0, 0, 0) 0o100644   "), std::string::npos)
                << after[i];
        } else {
            // Equal lines mean equal dates, modes, extra fields and compressed bytes, so the entry
            // was carried over without being packed again.
            EXPECT_EQ(after[i], before[i]);
        }
    }
    EXPECT_TRUE(after[0].starts_with("mimetype 0 ")) << after[0];
    EXPECT_TRUE(after[6].starts_with("OEBPS/lekta-cover.png 8 ")) << after[6];
    // The three spaces after the mode are the separators around two empty columns, the central and
    // the local extra fields. A single extra byte would break the match.
    EXPECT_NE(after[6].find(" (1980, 1, 1, 0, 0, 0) 0o100644   "), std::string::npos) << after[6];
    // The comment of the source archive is not carried over to an edited copy.
    EXPECT_EQ(after[7], "comment b''");

    const auto archive = ZipArchive::open(destination);
    ASSERT_TRUE(archive.has_value());
    EXPECT_EQ(entry_bytes(*archive, "OEBPS/lekta-cover.png"), kPng);
    // The byte-order marks are gone; the new item stands just before </manifest>.
    auto expected = package(
        "    <dc:title>Marsh &amp; Sea</dc:title>\n    <dc:language>en</dc:language>\n"
        "    <meta name=\"cover\" content=\"lekta-cover\"/>\n");
    // The position found lies after the two spaces that indent the end tag. The new item takes
    // over that indentation, and </manifest> itself moves to the start of the next line.
    expected.insert(
        expected.find("</manifest>"),
        "<item id=\"lekta-cover\" href=\"lekta-cover.png\" media-type=\"image/png\"/>\n");
    EXPECT_EQ(archive->read_text("OEBPS/content.opf"), expected);
    struct stat st {};
    ASSERT_EQ(::stat(destination.c_str(), &st), 0);
    // An edited copy gets the mode of any newly made file, for example 0644 under a umask of 022.
    // The umask can only be read by setting it, so the lambda sets 0 and at once puts the old
    // value back.
    EXPECT_EQ(
        st.st_mode & 0777, 0666 & ~[] {
            const auto mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
}

// The book already names a cover, so the new image must go under the existing entry name and no
// lekta-cover item may appear. Title and language agree with the library, which leaves the image
// as the only change.
TEST(EpubCopy, CoverEntryReceivesTheImageInPlace) {
    TempFolder folder;
    // The href is relative to the folder of the package document, so images/cover.jpg is the entry
    // OEBPS/images/cover.jpg.
    const std::string opf = package(
        "    <dc:title>Saltmarsh</dc:title>\n    <dc:language>en</dc:language>\n"
        "    <meta name=\"cover\" content=\"c\"/>\n",
        "    <item id=\"c\" href=\"images/cover.jpg\" media-type=\"image/jpeg\"/>\n");
    testing::write_epub(folder / "book.epub", "OEBPS/content.opf", opf,
                        {{"OEBPS/images/cover.jpg", kJpeg}, {"OEBPS/text.xhtml", "<html/>"}});
    // Another JPEG that differs from the old one in its fourth byte and in its text, so the two
    // cannot be mistaken for each other.
    write_whole_file(folder / "new.jpg", std::string("\xFF\xD8\xFF\xDB", 4) + "newer");
    Book book = book_with("Saltmarsh");
    book.cover_path = (folder / "new.jpg").string();
    const auto result = copy(book, epub_file(folder / "book.epub"), folder / "out.epub");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::nullopt);
    const auto listing = lines_of(archive_listing(folder / "out.epub"));
    // Six lines are five entries and the comment, so the image was replaced and not added as a
    // further entry.
    ASSERT_EQ(listing.size(), 6u);
    EXPECT_TRUE(listing[3].starts_with("OEBPS/images/cover.jpg 8 ")) << listing[3];
    const auto archive = ZipArchive::open(folder / "out.epub");
    EXPECT_EQ(entry_bytes(*archive, "OEBPS/images/cover.jpg"),
              std::string("\xFF\xD8\xFF\xDB", 4) + "newer");
    // The package document itself needed no change; it is written again all the same.
    EXPECT_EQ(archive->read_text("OEBPS/content.opf"), opf);
}

// An edit that cannot be carried out is no error for the caller: the copy is still made, byte for
// byte, and the note gives the reason.
TEST(EpubCopy, FailedEditsGiveAByteCopyAndANote) {
    // The cases fail at different points. An empty <metadata/> has no place for a title; &nbsp; is
    // not among the five entities XML knows without a declaration; a raw carriage return would be
    // read back as a line feed; and a title of one space counts as empty.
    const struct {
        const char* name;
        std::string opf;
        std::string title;
        std::string reason;
    } cases[] = {
        {"empty metadata element",
         "<package version=\"2.0\"><metadata/><manifest></manifest></package>", "New",
         "its package file has no metadata"},
        {"undeclared entity",
         package(
             "    <dc:title>Saltmarsh</dc:title>\n    <dc:description>a&nbsp;b</dc:description>\n"),
         "New", "xml error: unrecognized entity `nbsp` (at byte 1)"},
        {"title that cannot be written as it is", kTitled, "Salt\rMarsh",
         "its package file has an unusual form"},
        {"empty title in the library", kTitled, " ", "Title cannot be empty"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        write_epub(folder / "book.epub", "content.opf", c.opf);
        // An older file stands at the destination, so the comparison below also shows that the
        // fallback copy replaces it.
        write_whole_file(folder / "out.epub", "an older file");
        const auto result =
            copy(book_with(c.title), epub_file(folder / "book.epub"), folder / "out.epub");
        ASSERT_TRUE(result.has_value()) << c.name;
        // The note quotes the title just as the library has it, even with a carriage return or
        // only a space in it.
        EXPECT_EQ(*result, "\"" + c.title + "\" was copied without your edits: " + c.reason + ".")
            << c.name;
        EXPECT_EQ(read_whole_file(folder / "out.epub"), read_whole_file(folder / "book.epub"))
            << c.name;
    }
}

// Here the failure comes before the package document is reached: one file is no archive at all,
// and in the other the rootfile element lacks the path to the package document.
TEST(EpubCopy, ArchiveFailuresGiveAByteCopyAndANote) {
    TempFolder folder;
    write_whole_file(folder / "not-a-zip.epub", "plain text");
    testing::write_zip(
        folder / "no-rootfile.epub",
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml", "<container><rootfiles><rootfile/></rootfiles></container>"}});
    const struct {
        const char* file;
        std::string reason;
    } cases[] = {
        {"not-a-zip.epub", "archive error: Not a zip archive"},
        {"no-rootfile.epub", "no rootfile in container.xml"},
    };
    for (const auto& c : cases) {
        // The cases share one destination, so the second also overwrites the copy left by the
        // first.
        const auto result = copy(book_with("T"), epub_file(folder / c.file), folder / "out.epub");
        ASSERT_TRUE(result.has_value()) << c.file;
        EXPECT_EQ(*result, "\"T\" was copied without your edits: " + c.reason + ".");
        EXPECT_EQ(read_whole_file(folder / "out.epub"), read_whole_file(folder / c.file));
    }
}

// A refused cover does not stop the other edits. The note then speaks of the original cover and
// not of lost edits, and whether the file is rewritten depends on the title alone.
TEST(EpubCopy, CoverThatCannotBeUsedLeavesTheOriginalCover) {
    TempFolder folder;
    const std::string opf =
        package("    <dc:title>Saltmarsh</dc:title>\n    <dc:language>en</dc:language>\n",
                "    <item id=\"c\" href=\"c.svg\" media-type=\"image/svg+xml\" "
                "properties=\"cover-image\"/>\n");
    write_epub(folder / "book.epub", "content.opf", opf, {{"c.svg", "<svg/>"}});
    write_whole_file(folder / "new.jpg", kJpeg);
    write_whole_file(folder / "new.bmp", "BM\x36\x01");
    const auto drawing = "the EPUB's own cover is a drawing";
    const auto format = "EPUB covers must be JPEG, PNG or GIF";
    // In the first case the title agrees and the cover is refused, so nothing is left to write and
    // the bytes are copied. In the second the title still gets in. In the third both reasons would
    // apply, and the one about the image format is reported.
    const struct {
        const char* cover;
        const char* title;
        const char* reason;
        bool byte_copy;
    } cases[] = {
        {"new.jpg", "Saltmarsh", drawing, true},
        {"new.jpg", "Salt Marsh", drawing, false},
        {"new.bmp", "Salt Marsh", format, false},
    };
    for (const auto& c : cases) {
        Book book = book_with(c.title);
        book.cover_path = (folder / c.cover).string();
        const auto result = copy(book, epub_file(folder / "book.epub"), folder / "out.epub");
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, "\"" + std::string(c.title) +
                               "\" was copied with its original cover: " + c.reason + ".");
        if (c.byte_copy) {
            EXPECT_EQ(read_whole_file(folder / "out.epub"), read_whole_file(folder / "book.epub"));
        } else {
            const auto archive = ZipArchive::open(folder / "out.epub");
            // The drawing must survive the edit untouched while the title beside it changes.
            EXPECT_EQ(archive->read_text("c.svg"), "<svg/>");
            EXPECT_EQ(parse_opf_metadata(*archive->read_text("content.opf"))->title, c.title);
        }
    }
}

// A cover path that leads to nothing, or to a folder, counts as no cover at all. It brings no note
// either, unlike an image that exists but cannot be used.
TEST(EpubCopy, CoverPathThatIsNoFileMeansNoNewCover) {
    TempFolder folder;
    write_epub(folder / "book.epub", "content.opf", kTitled);
    for (const auto& cover : {folder / "absent.jpg", folder.path()}) {
        Book book = book_with("Saltmarsh");
        book.cover_path = cover.string();
        const auto result = copy(book, epub_file(folder / "book.epub"), folder / "out.epub");
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, std::nullopt);
        EXPECT_EQ(read_whole_file(folder / "out.epub"), read_whole_file(folder / "book.epub"));
    }
}

// Without a source there is nothing to fall back on, so this is an error and not a note, and no
// empty destination file may be left.
TEST(EpubCopy, MissingBookFileWritesNothing) {
    TempFolder folder;
    const auto result =
        copy(book_with("T"), epub_file(folder / "absent.epub"), folder / "out.epub");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), CoreError::io(ENOENT));
    EXPECT_FALSE(fs::exists(folder / "out.epub"));
}

// Writing problems are errors even where reading problems would only give a note, because no copy
// exists to which a note could apply.
TEST(EpubCopy, DestinationThatCannotBeWrittenIsAnIoError) {
    TempFolder folder;
    write_epub(folder / "book.epub", "content.opf", kTitled);
    fs::create_directory(folder / "taken");
    // A file inside makes sure that the folder is neither removed nor replaced to make room for
    // the copy.
    write_whole_file(folder / "taken" / "inside", "kept");
    // The two titles lead through the two ways of writing: "Saltmarsh" agrees with the book and
    // gives a byte copy, "Changed" gives an edited archive. Both must fail alike.
    for (const auto& title : {"Saltmarsh", "Changed"}) {
        const auto result =
            copy(book_with(title), epub_file(folder / "book.epub"), folder / "taken");
        ASSERT_FALSE(result.has_value()) << title;
        EXPECT_EQ(result.error(), CoreError::io(EISDIR)) << title;
        EXPECT_EQ(read_whole_file(folder / "taken" / "inside"), "kept");
    }
    // The parent folder does not exist, and the copy does not create it.
    const auto result =
        copy(book_with("Changed"), epub_file(folder / "book.epub"), folder / "absent" / "out.epub");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), CoreError::io(ENOENT));
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".lekta-"))
            << "left behind: " << entry.path();
    }
}

// Writes beyond a size fail with EFBIG, for root as for anyone.
class FileSizeLimit {
  public:
    // Only the soft limit is lowered, because a process may raise that again up to the hard limit
    // without privileges. The limit holds for the whole process, so keep the object's scope as
    // small as possible.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default this signal ends the process. When it is ignored, the write returns EFBIG
        // instead, which is what the test wants to see.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is lifted before the handler comes back; in the other order a large write in
    // between could end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

// A write that breaks off half-way must not cost the user the older file at the destination.
TEST(EpubCopy, FailedWriteKeepsTheFileThatWasThere) {
    TempFolder folder;
    // Content that does not compress, so that the book is larger than the limit.
    std::string noise(100000, '\0');
    // The arithmetic wraps at 32 bits and the top byte of each state is used: the first state is
    // 1664525 + 1013904223 = 1015568748, whose top byte is 60. The fixed start gives the same
    // bytes on each run.
    std::uint32_t state = 1;
    for (auto& c : noise) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    write_epub(folder / "book.epub", "content.opf", kTitled, {{"noise.bin", noise}});
    write_whole_file(folder / "out.epub", "the file that was there");
    // As above, one title takes the byte copy and the other the edited archive. Both need far more
    // than the 4096 bytes allowed.
    for (const auto& title : {"Saltmarsh", "Changed"}) {
        CoreResult<std::optional<std::string>> result;
        {
            // The inner block lifts the limit before the checks run, so that neither they nor the
            // test output are affected. For this reason result is declared outside it.
            FileSizeLimit limit(4096);
            result = copy(book_with(title), epub_file(folder / "book.epub"), folder / "out.epub");
        }
        ASSERT_FALSE(result.has_value()) << title;
        EXPECT_EQ(result.error(), CoreError::io(EFBIG)) << title;
        EXPECT_EQ(read_whole_file(folder / "out.epub"), "the file that was there") << title;
    }
    // Even after a failed write no partly written file with this prefix may remain.
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".lekta-"))
            << "left behind: " << entry.path();
    }
}

// Renaming a finished file onto the link would replace the link and leave the target old. The test
// therefore asks for both: the link is still a link, and the file it points to has the new
// content.
TEST(EpubCopy, SymbolicLinkDestinationIsWrittenWhereItPoints) {
    TempFolder folder;
    write_epub(folder / "book.epub", "content.opf", kTitled);
    write_whole_file(folder / "target.epub", "old");
    fs::create_symlink(folder / "target.epub", folder / "link.epub");
    const auto result =
        copy(book_with("Saltmarsh"), epub_file(folder / "book.epub"), folder / "link.epub");
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(fs::is_symlink(folder / "link.epub"));
    EXPECT_EQ(read_whole_file(folder / "target.epub"), read_whole_file(folder / "book.epub"));
}

}  // namespace
}  // namespace lekta
