/*
 * Runs the zip reader over fixture books and over small archives built and patched on the spot.
 * Most tests open an archive, turn a name into an index with `find` and pass the index to `read`,
 * or use `read_text`, which takes a name and also demands UTF-8. Failures are compared by kind or
 * by their displayed text, so the wording of messages is part of what is fixed here. The patched
 * archives are written and closed before they are opened.
 */
#include "core/books/zip.hpp"

#include "temp_folder.hpp"
#include "zip_builder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <tuple>

namespace lekta {
namespace {

const std::filesystem::path kBooks = LEKTA_FIXTURES_DIR;

// Throws because the fatal assertions of GoogleTest need a function that returns void. The
// exception ends the calling test as failed, with the archive error as its text.
ZipArchive open_or_fail(const std::filesystem::path& path) {
    auto archive = ZipArchive::open(path);
    if (!archive) throw std::runtime_error(core_error_display(archive.error()));
    return std::move(*archive);
}

TEST(Zip, OpeningFailures) {
    testing::TempFolder temp;
    // Closing the stream at once leaves a file of zero bytes, which exists and so must fail as an
    // archive and not as a missing file.
    std::ofstream(temp / "empty.epub").close();
    struct Case {
        std::filesystem::path path;
        CoreError::Kind kind;
    };
    const std::vector<Case> cases{
        {temp / "missing.epub", CoreError::Kind::Io},
        {temp.path(), CoreError::Kind::Zip},  // a folder reads as no archive
        {temp / "empty.epub", CoreError::Kind::Zip},
        {kBooks / "not-a-zip.epub", CoreError::Kind::Zip},
        {kBooks / "truncated.epub", CoreError::Kind::Zip},
        {kBooks / "book.pdf", CoreError::Kind::Zip},
    };
    for (const auto& c : cases) {
        const auto archive = ZipArchive::open(c.path);
        ASSERT_FALSE(archive) << c.path;
        EXPECT_EQ(archive.error().kind, c.kind) << c.path << ": " << core_error_display(archive.error());
    }
    EXPECT_EQ(core_error_display(ZipArchive::open(temp / "missing.epub").error()),
              "io error: No such file or directory (os error 2)");
}

TEST(Zip, FindsEntriesByTheirExactRawName) {
    const auto archive = open_or_fail(kBooks / "pandoc-epub3.epub");
    EXPECT_TRUE(archive.find("EPUB/content.opf"));
    // Each variant would lead to the package document after some clean-up: a leading or doubled
    // slash, other case, a trailing space, a dot segment or percent-encoding. Names are compared
    // byte for byte, so none may match, and neither may the empty name.
    for (const std::string_view name : {"/EPUB/content.opf", "epub/content.opf", "EPUB/content.opf ",
                                        "EPUB//content.opf", "EPUB/./content.opf", "EPUB/content%2Eopf", ""}) {
        EXPECT_FALSE(archive.find(name)) << name;
    }
    // The C interface would stop at the NUL and find the package document.
    EXPECT_FALSE(archive.find(std::string_view("EPUB/content.opf\0.jpg", 21)));
}

TEST(Zip, TellsFoldersAndSymbolicLinksApart) {
    const auto archive = open_or_fail(kBooks / "symlink.epub");
    std::map<std::string, std::tuple<std::uint64_t, bool, bool>> seen;
    for (std::uint64_t i = 0; i < archive.entry_count(); ++i) {
        const auto entry = archive.entry(i);
        ASSERT_TRUE(entry);
        seen[entry->name] = {entry->size, entry->is_folder, entry->is_symlink};
    }
    EXPECT_EQ(seen.at("OEBPS/"), std::make_tuple(0ull, true, false));
    EXPECT_EQ(seen.at("OEBPS/Images/link.jpg"), std::make_tuple(22ull, false, true));
    // An empty file has size 0 like a folder, so the size alone cannot tell them apart.
    EXPECT_EQ(seen.at("OEBPS/empty.txt"), std::make_tuple(0ull, false, false));
    EXPECT_EQ(std::get<1>(seen.at("OEBPS/content.opf")), false);
}

TEST(Zip, ReadsStopAtTheGivenCap) {
    const auto archive = open_or_fail(kBooks / "huge-entries.epub");
    const auto exact = archive.find("OEBPS/exact.bin");
    const auto over = archive.find("OEBPS/over.bin");
    ASSERT_TRUE(exact && over);
    // Asking for one byte more than the limit tells the two entries apart: one exactly at the
    // limit returns `kMaxEntryBytes` bytes, a larger one returns `kMaxEntryBytes + 1`. `read`
    // itself cuts off at the cap without an error; `read_text` refuses.
    const auto whole = archive.read(*exact, kMaxEntryBytes + 1);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), kMaxEntryBytes);
    const auto capped = archive.read(*over, kMaxEntryBytes + 1);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), kMaxEntryBytes + 1);
    const auto small = archive.read(*over, 10);
    ASSERT_TRUE(small);
    EXPECT_EQ(*small, std::string(10, '\0'));
    // Text reads carry the same cap.
    const auto text = archive.read_text("OEBPS/over.bin");
    ASSERT_FALSE(text);
    EXPECT_EQ(core_error_display(text.error()), "OEBPS/over.bin is too large to read");
}

TEST(Zip, ReadFailures) {
    {
        const auto archive = open_or_fail(kBooks / "bad-crc.epub");
        const auto index = archive.find("EPUB/text/ch001.xhtml");
        ASSERT_TRUE(index);
        // The cap lies beyond the end of this chapter, so the read runs to the end and its
        // checksum is compared.
        const auto bytes = archive.read(*index, kMaxEntryBytes);
        ASSERT_FALSE(bytes);
        EXPECT_EQ(core_error_display(bytes.error()), "io error: CRC error");
        // A read that stops before the end never reaches the checksum.
        EXPECT_TRUE(archive.read(*index, 10));
    }
    {
        const auto archive = open_or_fail(kBooks / "zip-encrypted-manifest.epub");
        const auto bytes = archive.read_text("META-INF/encryption.xml");
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().kind, CoreError::Kind::Zip);
    }
    {
        const auto archive = open_or_fail(kBooks / "pandoc-epub3.epub");
        const auto missing = archive.read_text("EPUB/missing.xhtml");
        ASSERT_FALSE(missing);
        EXPECT_EQ(core_error_display(missing.error()), "archive error: specified file not found in archive");
        // The image itself can be read; the error comes from the UTF-8 check that `read_text`
        // adds.
        const auto binary = archive.read_text("EPUB/media/cover.jpg");
        ASSERT_FALSE(binary);
        EXPECT_EQ(core_error_display(binary.error()), "io error: stream did not contain valid UTF-8");
    }
}

TEST(Zip, ChecksLocalHeaderSignatures) {
    // The first book is the control: no entry is expected to have an empty name, so every header
    // must pass. In the second just the named entry may fail. The archive still opens, which is
    // why a damaged local header needs this check of its own.
    for (const auto& [book, damaged] : std::vector<std::pair<std::string, std::string>>{
             {"pandoc-epub3.epub", ""}, {"bad-local-header.epub", "EPUB/content.opf"}}) {
        const auto archive = open_or_fail(kBooks / book);
        for (std::uint64_t i = 0; i < archive.entry_count(); ++i) {
            const auto name = archive.entry(i)->name;
            const auto checked = archive.check_local_header(i);
            EXPECT_EQ(checked.has_value(), name != damaged) << book << " " << name;
            if (!checked) {
                EXPECT_EQ(checked.error().kind, CoreError::Kind::Zip);
            }
        }
    }
}

TEST(Zip, OpensFromADescriptorWhateverItsPosition) {
    const int fd = ::open((kBooks / "pandoc-epub2.epub").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Moves the descriptor away from the start, so a reader that relied on the current position
    // would look for the archive in the wrong place.
    ASSERT_EQ(::lseek(fd, 100, SEEK_SET), 100);
    {
        // The inner scope destroys the archive before the descriptor is tried again below.
        auto archive = ZipArchive::open_descriptor(fd);
        ASSERT_TRUE(archive);
        EXPECT_TRUE(archive->read_text("META-INF/container.xml"));
        EXPECT_TRUE(archive->check_local_header(0));
    }
    // The caller's descriptor stays open.
    char byte = 0;
    EXPECT_EQ(::pread(fd, &byte, 1, 0), 1);
    ::close(fd);
}

TEST(Zip, FirstOfTwoEntriesWithOneNameIsFound) {
    testing::TempFolder temp;
    // libzip refuses to write duplicates, so the second name is patched in place.
    testing::write_zip(temp / "dup.zip", {{"a.txt", "first"}, {"b.txt", "second"}});
    std::fstream file(temp / "dup.zip", std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // Both names have five bytes, so no offset in the archive moves. The name stands in the local
    // header and again in the central directory, and the loop changes every occurrence.
    for (auto at = bytes.find("b.txt"); at != std::string::npos; at = bytes.find("b.txt", at + 1)) bytes[at] = 'a';
    // A file stream that was read needs a seek before it is written, and this one also puts the
    // bytes back over the old ones.
    file.seekp(0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    const auto archive = open_or_fail(temp / "dup.zip");
    const auto text = archive.read_text("a.txt");
    ASSERT_TRUE(text) << core_error_display(text.error());
    EXPECT_EQ(*text, "first");
}

// An entry whose content runs past its declared size: both headers say 20 bytes.
std::filesystem::path entry_longer_than_declared(const testing::TempFolder& temp, bool compressed) {
    const auto path = temp / (compressed ? "deflated.zip" : "stored.zip");
    testing::write_zip(path, {{"e.txt", std::string(compressed ? 4000 : 100, 'x')}});
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // Writes 20 as a four-byte little-endian number, the form in which ZIP headers hold sizes.
    const auto patch = [&](std::size_t at) {
        bytes[at] = 20;
        bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0;
    };
    if (!compressed) {
        // Stored: the compressed size says the same as the size.
        patch(18);
        patch(bytes.find("PK\x01\x02") + 20);
    }
    // The single entry's local header starts at byte 0, with the uncompressed size at 22. In the
    // central directory header, found by its signature, it is at 24. Both must agree, or the
    // mismatch itself could be what a read reports.
    patch(22);
    patch(bytes.find("PK\x01\x02") + 24);
    file.seekp(0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream closes on return, so the patched bytes are in the file before the caller opens
    // it.
    return path;
}

TEST(Zip, ReadsHoldNoMoreThanTheDeclaredSize) {
    testing::TempFolder temp;
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "deflated" : "stored");
        const auto archive = open_or_fail(entry_longer_than_declared(temp, compressed));
        const auto entry = archive.entry(0);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->size, 20u);
        // Up to the declared size the content reads; asking past it finds more than declared.
        const auto declared = archive.read(0, 20);
        ASSERT_TRUE(declared) << core_error_display(declared.error());
        EXPECT_EQ(*declared, std::string(20, 'x'));
        // 21 is the smallest cap past the declared 20 bytes; the others lie far beyond. A larger
        // cap must produce an error instead of a short or overlong result.
        for (const std::uint64_t cap : {21u, 1000u, 64u << 20}) {
            const auto more = archive.read(0, cap);
            ASSERT_FALSE(more) << cap;
            EXPECT_EQ(core_error_display(more.error()), "io error: Zip archive inconsistent");
        }
    }
}

}  // namespace
}  // namespace lekta
