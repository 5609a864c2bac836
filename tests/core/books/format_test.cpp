/*
 * Checks how a book file is recognised, judged for DRM and fingerprinted. Small helpers build byte
 * strings for damaged and locked books; those bytes or a copied fixture go into a temporary folder
 * under a chosen name, and inspect_book_file must then report the format, protection, path, size
 * and digest. Further tests drive the parts directly: the name lookup without touching the disk,
 * the encryption manifest decision on in-memory XML, and the streaming hash against the one-call
 * hash. Failed inspections are compared by the start of their displayed message.
 */
#include "core/books/format.hpp"

#include "core/base/sha256.hpp"
#include "temp_folder.hpp"
#include "zip_builder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace lekta {
namespace {

const std::filesystem::path kBooks = LEKTA_FIXTURES_DIR;
// The SHA-256 digest of zero bytes, used both for hashing an empty string and for inspecting an
// empty file.
constexpr std::string_view kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Binary mode keeps the bytes as stored, which the size and digest comparisons depend on. A file
// that cannot be opened yields an empty string, because the stream iterator then equals the end
// iterator at once.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is destroyed at the end of the statement, so the content is flushed and the
// file closed before a caller inspects it. The explicit length lets zero bytes through.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Big-endian, high byte first: 5000 is 0x1388 and becomes the bytes 0x13 0x88. Bits above the low
// sixteen are lost, so be32 splits its value into two halves first.
std::string be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string be32(unsigned v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// A PalmDB file: a 78-byte header with the record count, the first record-list entry
// pointing at record 0, and record 0's first 16 bytes with the encryption type at 12.
std::string palm_book(unsigned records, unsigned record0_offset, unsigned encryption, bool with_record0 = true) {
    // 76 filler bytes plus the two-byte count make the 78-byte header. The eight-byte list entry
    // follows, so record 0 can start at 86 at the earliest.
    std::string bytes(76, 'x');
    bytes += be16(records);
    bytes += be32(record0_offset) + be32(0);
    if (with_record0) {
        // Pads up to record 0. With an offset of 86 this changes nothing; a smaller offset would
        // cut into the list entry.
        bytes.resize(record0_offset, '\0');
        bytes += std::string(12, '\0') + be16(encryption) + be16(0);
    }
    return bytes;
}

TEST(Format, FromTheFileNameAlone) {
    // The last extension decides, whatever its case, so book.tar.gz is unknown. A name that merely
    // starts with a dot has no extension, while "..epub" does: its stem is a single dot. The \xFF
    // literal is split because the following "e" is a hex digit and would be read as part of the
    // escape.
    const std::vector<std::pair<std::string, Format>> cases{
        {"Book.EPUB", Format::epub},   {"book.prc", Format::mobi},     {"book.MoBi", Format::mobi},
        {"book.azw", Format::azw3},    {"book.kfx", Format::azw3},     {"book.azw3", Format::azw3},
        {"a/b.c/book.pdf", Format::pdf}, {"x.cbz", Format::cbz},       {"x.CBR", Format::cbr},
        {"notes.txt", Format::txt},    {"book.tar.gz", Format::unknown}, {"book", Format::unknown},
        {".epub", Format::unknown},    {"..", Format::unknown},        {"book.", Format::unknown},
        {"dir.epub/", Format::unknown}, {"..epub", Format::epub},      {"book.\xFF" "epub", Format::unknown},
    };
    for (const auto& [name, format] : cases) {
        EXPECT_EQ(format_from_file_name(name), format) << name;
    }
}

struct InspectCase {
    std::string source;  // fixture book, or "bytes:" followed by the content
    std::string name;    // the name it is inspected under
    Format format;
    Protection protection;
};

TEST(Format, InspectsRealAndDamagedBooks) {
    // Makes a locked book out of the plain fixture by changing one byte, so the rest of the file
    // stays a real book.
    const std::string mobi_drm = [] {
        auto bytes = file_bytes(kBooks / "calibre.mobi");
        // Reads the big-endian offset of record 0 from the first list entry. The unsigned casts
        // matter: a byte of 0x80 or more could otherwise be sign-extended and spoil the higher
        // bits.
        const unsigned record0 = (static_cast<unsigned char>(bytes[78]) << 24) |
                                 (static_cast<unsigned char>(bytes[79]) << 16) |
                                 (static_cast<unsigned char>(bytes[80]) << 8) | static_cast<unsigned char>(bytes[81]);
        // The encryption type takes bytes 12 and 13 of record 0, so 13 is its low byte.
        bytes[record0 + 13] = 2;
        return bytes;
    }();
    // Content can override the name: a PDF is a PDF even as book.epub, and a ZIP named book.bin
    // counts as an EPUB, yet a ZIP named book.cbr stays a CBR. Protection is unknown where the
    // needed structure cannot be read. The PalmDB rows sit on the edges: 77 bytes is one short of
    // the header, offset 86 in an 86-byte file points just past its end, and cut.mobi holds 15 of
    // the 16 bytes of record 0.
    const std::vector<InspectCase> cases{
        {"pandoc-epub2.epub", "book.epub", Format::epub, Protection::none},
        {"pandoc-epub3.epub", "Book.EPUB", Format::epub, Protection::none},
        {"calibre.epub", "book.epub", Format::epub, Protection::none},
        {"pandoc-epub3.epub", "book.bin", Format::epub, Protection::none},
        {"pandoc-epub3.epub", "book", Format::epub, Protection::none},
        {"comic.cbz", "comic.cbz", Format::cbz, Protection::none},
        {"drm-rights.epub", "comic.cbz", Format::cbz, Protection::drm},
        {"calibre.mobi", "book.mobi", Format::mobi, Protection::none},
        {"calibre.mobi", "book.prc", Format::mobi, Protection::none},
        {"calibre.azw3", "book.azw3", Format::azw3, Protection::none},
        {"calibre.azw3", "book.kfx", Format::azw3, Protection::none},
        {"bytes:" + mobi_drm, "locked.azw", Format::azw3, Protection::drm},
        {"book.pdf", "book.pdf", Format::pdf, Protection::none},
        {"book.pdf", "notes.txt", Format::pdf, Protection::none},
        {"book.pdf", "book.epub", Format::pdf, Protection::none},
        {"book.pdf", "book.mobi", Format::pdf, Protection::none},
        {"book.txt", "book.txt", Format::txt, Protection::none},
        {"book.txt", "book.weird", Format::unknown, Protection::unknown},
        {"pandoc-epub3.epub", "book.cbr", Format::cbr, Protection::none},
        {"not-a-zip.epub", "book.epub", Format::epub, Protection::unknown},
        {"truncated.epub", "book.epub", Format::epub, Protection::unknown},
        {"drm-rights.epub", "book.epub", Format::epub, Protection::drm},
        {"drm-adobe.epub", "book.epub", Format::epub, Protection::drm},
        {"drm-empty-encryption.epub", "book.epub", Format::epub, Protection::drm},
        {"font-obfuscated.epub", "book.epub", Format::epub, Protection::none},
        {"bytes:", "book.pdf", Format::pdf, Protection::none},
        {"bytes:", "book.epub", Format::epub, Protection::unknown},
        {"bytes:", "book.mobi", Format::mobi, Protection::unknown},
        {"bytes:", "book", Format::unknown, Protection::unknown},
        {"bytes:%PD", "book.txt", Format::txt, Protection::none},
        {"bytes:PK\x03\x04", "book.dat", Format::epub, Protection::unknown},
        {"bytes:" + palm_book(1, 86, 0).substr(0, 77), "short.mobi", Format::mobi, Protection::unknown},
        {"bytes:" + palm_book(0, 86, 0), "zero.mobi", Format::mobi, Protection::unknown},
        {"bytes:" + palm_book(1, 86, 0, false), "beyond.mobi", Format::mobi, Protection::unknown},
        {"bytes:" + palm_book(1, 5000, 0, false), "far.mobi", Format::mobi, Protection::unknown},
        {"bytes:" + palm_book(1, 86, 0), "plain.mobi", Format::mobi, Protection::none},
        {"bytes:" + palm_book(1, 86, 2), "locked.mobi", Format::mobi, Protection::drm},
        {"bytes:" + palm_book(1, 86, 1).substr(0, 86 + 15), "cut.mobi", Format::mobi, Protection::unknown},
    };
    testing::TempFolder temp;
    for (const auto& c : cases) {
        // The index comes from the element's address, so c must be a reference into the vector and
        // not a copy. Separate folders are needed because names such as book.epub repeat, and
        // copy_file fails when the target exists.
        const auto folder = temp / std::to_string(&c - cases.data());
        std::filesystem::create_directories(folder);
        const auto path = folder / c.name;
        // Six is the length of "bytes:". A source with nothing after it produces an empty file.
        if (c.source.starts_with("bytes:")) write_file(path, std::string_view(c.source).substr(6));
        else std::filesystem::copy_file(kBooks / c.source, path);
        const auto inspected = inspect_book_file(path);
        ASSERT_TRUE(inspected) << c.source << " as " << c.name << ": " << core_error_display(inspected.error());
        // The source is shortened in the message because the locked MOBI case carries a whole book
        // in that string.
        EXPECT_EQ(inspected->format, c.format) << c.source.substr(0, 40) << " as " << c.name;
        EXPECT_EQ(inspected->protection, c.protection) << c.source.substr(0, 40) << " as " << c.name;
        // Size and digest are checked against a second, separate read of the same file.
        const auto bytes = file_bytes(path);
        EXPECT_EQ(inspected->path, path);
        EXPECT_EQ(inspected->size, bytes.size());
        EXPECT_EQ(inspected->sha256, sha256_hex(bytes));
    }
}

TEST(Format, EmptyFileHasTheDigestOfNothing) {
    testing::TempFolder temp;
    write_file(temp / "book.pdf", "");
    const auto inspected = inspect_book_file(temp / "book.pdf");
    ASSERT_TRUE(inspected);
    EXPECT_EQ(inspected->size, 0u);
    EXPECT_EQ(inspected->sha256, kEmptySha256);
}

TEST(Format, InspectionErrors) {
    testing::TempFolder temp;
    // The name ends in .epub, so the refusal has to come from what the path is and not from its
    // extension.
    std::filesystem::create_directories(temp / "folder.epub");
    // A rights marker wins before the broken manifest is ever read.
    testing::write_zip(temp / "rights-first.epub", {{"META-INF/rights.xml", "<r/>"},
                                                    {"META-INF/encryption.xml", "<encryption><x></encryption>"}});
    const auto rights_first = inspect_book_file(temp / "rights-first.epub");
    ASSERT_TRUE(rights_first);
    EXPECT_EQ(rights_first->protection, Protection::drm);
    // 0xE9 opens a three-byte UTF-8 sequence, but "<" follows, so decoding fails before XML
    // parsing matters.
    testing::write_zip(temp / "latin1.epub", {{"META-INF/encryption.xml", "<encryption>\xE9</encryption>"}});

    const std::vector<std::pair<std::filesystem::path, std::string>> cases{
        {temp / "missing.epub", "io error: No such file or directory (os error 2)"},
        {temp / "folder.epub", "'" + (temp / "folder.epub").string() + "' is a folder, not a file"},
        {kBooks / "bad-encryption.epub", "xml error: "},
        {kBooks / "zip-encrypted-manifest.epub", "archive error: "},
        {temp / "latin1.epub", "io error: stream did not contain valid UTF-8"},
    };
    for (const auto& [path, display] : cases) {
        const auto inspected = inspect_book_file(path);
        ASSERT_FALSE(inspected) << path;
        // A prefix is compared because the XML and archive messages go on with details that are
        // not fixed here.
        EXPECT_TRUE(core_error_display(inspected.error()).starts_with(display))
            << path << ": " << core_error_display(inspected.error());
    }
}

TEST(Format, EncryptionManifests) {
    const std::string head =
        R"(<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" xmlns:enc="http://www.w3.org/2001/04/xmlenc#">)";
    // Wraps one method in its own EncryptedData element, which keeps the two counts equal unless a
    // case adds more.
    const auto data = [](std::string method) {
        return "<enc:EncryptedData>" + method + "<enc:CipherData/></enc:EncryptedData>";
    };
    // The first two algorithms scramble embedded fonts and do not count as DRM; the third encrypts
    // content. The Adobe one also uses single quotes and no prefix, so both spellings have to be
    // understood.
    const std::string idpf = R"(<enc:EncryptionMethod Algorithm="http://www.idpf.org/2008/embedding"/>)";
    const std::string adobe = R"(<EncryptionMethod Algorithm='http://ns.adobe.com/pdf/enc#RC'/>)";
    const std::string aes = R"(<enc:EncryptionMethod Algorithm="http://www.w3.org/2001/04/xmlenc#aes128-cbc"/>)";
    // The answer is false when there is at least one method, the methods match the data elements
    // in number, and each names a font algorithm exactly. A trailing slash or a prefixed Algorithm
    // attribute breaks the match, while &#104; is decoded to "h" and passes.
    const std::vector<std::pair<std::string, bool>> cases{
        {head + data(idpf) + data(adobe) + "</encryption>", false},
        {head + data(idpf) + data(adobe) + data(aes) + "</encryption>", true},
        {head + "</encryption>", true},
        {"<encryption/>", true},
        {head + data("<enc:EncryptionMethod/>") + "</encryption>", true},
        {head + data(R"(<enc:EncryptionMethod enc:Algorithm="http://www.idpf.org/2008/embedding"/>)") + "</encryption>",
         true},
        {head + data(R"(<enc:EncryptionMethod Algorithm="&#104;ttp://www.idpf.org/2008/embedding"/>)") +
             "</encryption>",
         false},
        {head + data(R"(<enc:EncryptionMethod Algorithm="http://www.idpf.org/2008/embedding/"/>)") + "</encryption>",
         true},
        {head + data(idpf) + idpf + "</encryption>", true},                  // methods outnumber data
        {head + data(idpf) + "<enc:EncryptedData/></encryption>", true},     // data outnumber methods
        {head + "<x:EncryptedData>" + idpf + "</x:EncryptedData></encryption>", false},
        {head + data(idpf) + "<other bad=attr/></encryption>", false},       // faults elsewhere are ignored
    };
    for (const auto& [manifest, drm] : cases) {
        const auto result = encryption_is_drm(manifest);
        ASSERT_TRUE(result) << manifest << ": " << core_error_display(result.error());
        EXPECT_EQ(*result, drm) << manifest;
    }
    // These must end in an error and not in a guess. An unquoted attribute is fatal here because
    // it sits on EncryptionMethod, whereas the same fault on another element is tolerated above.
    // The last entry is wrapped in std::string so that the braced list has one element type.
    for (const std::string& bad : {
             head + data(idpf) + "</enc:EncryptedData></encryption>",
             head + data(R"(<enc:EncryptionMethod Algorithm="x" Algorithm="y"/>)") + "</encryption>",
             head + data(R"(<enc:EncryptionMethod Id=unquoted Algorithm="http://www.idpf.org/2008/embedding"/>)") +
                 "</encryption>",
             head + data(R"(<enc:EncryptionMethod Algorithm="&bogus;"/>)") + "</encryption>",
             std::string("<encryption><a></b></encryption>"),
         }) {
        const auto result = encryption_is_drm(bad);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().kind, CoreError::Kind::Xml) << bad;
    }
}

TEST(Sha256, StreamingAndWholeAgree) {
    EXPECT_EQ(sha256_hex(""), kEmptySha256);
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 pieces;
    pieces.update("a");
    // An empty piece in the middle must leave the running state as it was.
    pieces.update("");
    pieces.update("bc");
    EXPECT_EQ(pieces.hex_digest(), sha256_hex("abc"));
}

}  // namespace
}  // namespace lekta
