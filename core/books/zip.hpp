#pragma once

// Reading ZIP archives (EPUB, CBZ) over libzip: entries are looked up by their exact raw
// names, reads stop at a cap instead of trusting declared sizes, and the local header of
// an entry can be checked, which libzip itself does not do.

#include "core/base/byte_streams.hpp"
#include "core/base/error.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;
struct zip_error;
struct zip_file;

namespace lekta {

// Largest entry that is ever read into memory whole.
inline constexpr std::uint64_t kMaxEntryBytes = 64ull * 1024 * 1024;

// The archive reader's text for a name that no entry has.
inline constexpr std::string_view kEntryNotFound = "specified file not found in archive";

struct ZipEntry {
    std::uint64_t index = 0;
    std::string name;        // the name as stored, byte for byte
    std::uint64_t size = 0;  // uncompressed size as the central directory declares it
    std::uint64_t compressed_size = 0;  // as the central directory declares it
    bool is_folder = false;  // the name ends in '/' or '\'
    bool is_symlink = false; // made on Unix with the symbolic-link file type
    std::uint16_t method = 0;  // compression method as the central directory gives it
    bool encrypted = false;
};

// Why an archive could not be opened, as libzip reported it.
struct ZipOpenFailure {
    int libzip_code = 0;    // ZIP_ER_*, 0 when the failure came before libzip
    int system_errno = 0;   // the errno behind a read or seek error, or of opening the file
    CoreError error;        // what open() answers for it
};

// The decompressed bytes of one entry, checked against its CRC-32 at the end.
class ZipEntryStream : public ByteSource {
public:
    ZipEntryStream(ZipEntryStream&&) noexcept;
    ZipEntryStream& operator=(ZipEntryStream&&) = delete;
    ~ZipEntryStream() override;
    // Damaged compressed data, a CRC-32 mismatch or a read error of the archive: Io.
    CoreResult<std::size_t> read(std::span<char> buffer) override;

private:
    friend class ZipArchive;
    explicit ZipEntryStream(zip_file* file) : file_(file) {}
    zip_file* file_;
};

class ZipArchive {
public:
    // Opens a file by its central directory. Opening the file fails with Io; a file that
    // is no readable archive (an empty file included) fails with Zip.
    static CoreResult<ZipArchive> open(const std::filesystem::path& path);
    // The same over a descriptor the caller keeps; reading starts from the descriptor's
    // own copy, so its position does not matter.
    static CoreResult<ZipArchive> open_descriptor(int fd);
    // open() with libzip's own error code and the system error behind it kept apart.
    static std::expected<ZipArchive, ZipOpenFailure> open_detailed(const std::filesystem::path& path);

    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    std::uint64_t entry_count() const;

    // The index of the entry with exactly this raw name. A name holding a NUL byte is
    // never found.
    std::optional<std::uint64_t> find(std::string_view raw_name) const;

    // Name, declared size and kind of an entry. Fails with Zip.
    CoreResult<ZipEntry> entry(std::uint64_t index) const;

    // At most max_bytes of the entry's decompressed content. Opening the entry (encrypted,
    // unknown method) fails with Zip; a failed read, inflate or checksum fails with Io, and so
    // does content longer than the declared size ("Zip archive inconsistent"). The buffer is
    // sized once, from the declared size, so no read ever holds more than that and max_bytes.
    CoreResult<std::string> read(std::uint64_t index, std::uint64_t max_bytes) const;

    // The content of the entry named exactly so: missing gives Zip "specified file not
    // found in archive"; more than kMaxEntryBytes gives Invalid "{name} is too large to
    // read"; content that is not UTF-8 gives Io.
    CoreResult<std::string> read_text(std::string_view raw_name) const;

    // A stream of the entry's content. Only stored and DEFLATE entries without encryption are
    // opened; any other fails with Zip.
    CoreResult<ZipEntryStream> open_stream(std::uint64_t index) const;

    // Checks that the entry's local header can be read and starts with its signature.
    // Fails with Zip.
    CoreResult<void> check_local_header(std::uint64_t index) const;

    // Whether the entry's general-purpose flags mark its name as UTF-8 (bit 11). Fails with Zip
    // when the central directory cannot be walked.
    CoreResult<bool> name_marked_utf8(std::uint64_t index) const;

    // The libzip handle, for code that edits a copy of the archive.
    zip* handle() const { return archive_.get(); }

private:
    struct ArchiveCloser {
        void operator()(zip* archive) const;
    };
    ZipArchive(std::unique_ptr<zip, ArchiveCloser> archive, int fd);
    CoreResult<void> load_central_records() const;
    static std::expected<ZipArchive, ZipOpenFailure> open_own_descriptor(int own);

    std::unique_ptr<zip, ArchiveCloser> archive_;
    int fd_ = -1;  // our own descriptor of the file, for the local-header checks
    std::unordered_map<std::string, std::uint64_t> names_;
    struct CentralRecord {
        std::uint64_t local_header_offset = 0;
        std::uint16_t flags = 0;
    };
    mutable std::optional<std::vector<CentralRecord>> central_records_;
};

// An Io error that carries a message of its own rather than an operating-system code.
CoreError io_error_text(std::string message);

// A failed libzip call of an archive being written: Io with the errno behind a system
// failure, else Zip with libzip's text.
CoreError libzip_failure(zip_error* error);
CoreError libzip_failure(zip* archive);

// Content that must be UTF-8 text: Io "stream did not contain valid UTF-8" otherwise.
CoreResult<std::string> require_utf8(std::string bytes);

}  // namespace lekta
