/*
 * Reads ZIP archives through libzip and, beside it, walks the central directory itself for the
 * local-header offsets and name flags. The opening functions end in open_own_descriptor, which
 * keeps one descriptor for direct reads and gives libzip a duplicate. The constructor then indexes
 * the raw names, so find turns a name into the entry index that the other methods take. Content
 * comes either whole through read and read_text, or piecewise through a ZipEntryStream. The
 * directory walk waits for the first check_local_header or name_marked_utf8 and its result is kept
 * in the archive.
 */
#include "core/books/zip.hpp"

#include "core/base/unicode.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace lekta {

namespace {

// The text belongs to the error object, so it is copied into the string before zip_error_fini
// releases it.
std::string libzip_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string libzip_text(zip_error_t* error) { return zip_error_strerror(error); }

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Bytes are joined lowest first, whatever the byte order of the machine: 50 4b 03 04 gives
// 0x04034b50. Each byte is widened before its shift, because a top byte of 0x80 or more shifted by
// 24 would not fit a signed int.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p) {
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// Succeeds only when the full length has been read; reaching the end of the file early counts as
// failure, and a length of 0 succeeds without a read. pread takes its own offset and leaves the
// descriptor's position alone, which matters because libzip's stream is a duplicate sharing that
// position.
bool read_exactly(int fd, std::uint64_t offset, unsigned char* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const auto n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

CoreError damaged_directory() { return CoreError::zip("invalid Zip archive: damaged central directory"); }

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;

struct CentralRecordFields {
    std::uint64_t local_header_offset;
    std::uint16_t flags;
};

// The local-header offset and the general-purpose flags of every central-directory record, in
// directory order. libzip keeps these to itself, so the directory is walked here once more.
CoreResult<std::vector<CentralRecordFields>> central_directory_records(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(CoreError::io(errno));
    const auto file_size = static_cast<std::uint64_t>(st.st_size);
    // The end record has 22 fixed bytes followed by a comment of at most 65535, so it must begin
    // within the last 65557 bytes of the file.
    const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, 22 + 0xFFFF);
    std::vector<unsigned char> tail(tail_size);
    if (!read_exactly(fd, file_size - tail_size, tail.data(), tail.size())) return std::unexpected(damaged_directory());
    std::optional<std::uint64_t> end_at;  // offset of the end record within tail
    // Searches backwards, so the match nearest the end of the file wins. The first position tried
    // leaves exactly 22 bytes: with a tail of 100 bytes i starts at 79 and is lowered to 78 before
    // use. A tail shorter than 22 bytes skips the loop and is reported as damaged.
    for (std::uint64_t i = tail_size >= 22 ? tail_size - 22 + 1 : 0; i-- > 0;) {
        if (le32(&tail[i]) == kEndSignature) {
            end_at = i;
            break;
        }
    }
    if (!end_at) return std::unexpected(damaged_directory());
    const unsigned char* end = &tail[*end_at];
    std::uint64_t count = le16(end + 10);
    std::uint64_t directory_size = le32(end + 12);
    std::uint64_t directory_offset = le32(end + 16);
    const std::uint64_t end_offset = file_size - tail_size + *end_at;
    // A field filled with ones means the real value is in the ZIP64 end record. Its locator takes
    // the 20 bytes just before the ordinary end record; when no locator is there, the values
    // already read stand as they are.
    if ((count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) && end_offset >= 20) {
        unsigned char locator[20];
        if (read_exactly(fd, end_offset - 20, locator, sizeof locator) && le32(locator) == kZip64LocatorSignature) {
            unsigned char end64[56];
            // The locator holds the absolute offset of the ZIP64 end record. Once a locator is
            // found that record must be readable, with no return to the saturated values.
            if (!read_exactly(fd, le64(locator + 8), end64, sizeof end64) || le32(end64) != kZip64EndSignature) {
                return std::unexpected(damaged_directory());
            }
            count = le64(end64 + 32);
            directory_size = le64(end64 + 40);
            directory_offset = le64(end64 + 48);
        }
    }
    // Compared by subtraction because offset plus size could wrap around in 64 bits. In a file of
    // 1000 bytes, offset 900 leaves 100, so a size of 200 is refused. This also keeps the buffer
    // allocated next no larger than the file.
    if (directory_offset > file_size || directory_size > file_size - directory_offset) {
        return std::unexpected(damaged_directory());
    }
    std::vector<unsigned char> directory(directory_size);
    if (!read_exactly(fd, directory_offset, directory.data(), directory.size())) {
        return std::unexpected(damaged_directory());
    }
    std::vector<CentralRecordFields> records;
    std::uint64_t pos = 0;
    // The count comes from the file, but every round uses up at least 46 bytes of the directory,
    // so an inflated count ends in an error when the bytes run out.
    while (records.size() < count) {
        // pos never passes directory_size, so the subtraction cannot wrap. The size test comes
        // first because the signature may be read only when a whole fixed part is left.
        if (directory_size - pos < 46 || le32(&directory[pos]) != kCentralHeaderSignature) {
            return std::unexpected(damaged_directory());
        }
        const unsigned char* record = &directory[pos];
        const std::uint64_t name_length = le16(record + 28);
        const std::uint64_t extra_length = le16(record + 30);
        const std::uint64_t comment_length = le16(record + 32);
        // The three lengths are held in 64 bits, so their sum cannot overflow. This check is what
        // allows the name and extra field to be addressed below without further tests.
        if (directory_size - pos - 46 < name_length + extra_length + comment_length) {
            return std::unexpected(damaged_directory());
        }
        std::uint64_t offset = le32(record + 42);
        if (offset == 0xFFFFFFFF) {
            // The ZIP64 extra field holds, in order, whichever of the uncompressed size,
            // the compressed size and the offset are saturated in the record.
            const unsigned char* extra = record + 46 + name_length;
            std::uint64_t at = 0;
            // Extra fields follow one another as a two-byte id, a two-byte length and the data. A
            // field that claims to run past the extra area ends the search.
            while (at + 4 <= extra_length) {
                const auto id = le16(extra + at);
                const auto length = le16(extra + at + 2);
                if (at + 4 + length > extra_length) break;
                if (id == 0x0001) {
                    std::uint64_t field = at + 4;
                    // Skips the sizes stored ahead of the offset. With both saturated the offset
                    // starts 16 bytes into the data, so a data length of 24 is enough and one of
                    // 16 is reported as damaged.
                    if (le32(record + 24) == 0xFFFFFFFF) field += 8;
                    if (le32(record + 20) == 0xFFFFFFFF) field += 8;
                    if (field + 8 > at + 4 + length) return std::unexpected(damaged_directory());
                    offset = le64(extra + field);
                    break;
                }
                at += 4 + length;
            }
        }
        records.push_back({offset, le16(record + 8)});
        pos += 46 + name_length + extra_length + comment_length;
    }
    return records;
}

}  // namespace

CoreError io_error_text(std::string message) { return CoreError{CoreError::Kind::Io, std::move(message), 0}; }

// The system code is an errno only when the error's type is ZIP_ET_SYS; for other types, such as
// zlib errors, the number means something else, so libzip's text is used.
CoreError libzip_failure(zip_error_t* error) {
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
        return CoreError::io(zip_error_code_system(error));
    }
    return CoreError::zip(zip_error_strerror(error));
}

CoreError libzip_failure(zip_t* archive) { return libzip_failure(zip_get_error(archive)); }

CoreResult<std::string> require_utf8(std::string bytes) {
    if (!is_valid_utf8(bytes)) return std::unexpected(io_error_text("stream did not contain valid UTF-8"));
    return bytes;
}

// zip_discard releases the archive without writing anything back, and unlike zip_close it has no
// failure to report, which suits a destructor.
void ZipArchive::ArchiveCloser::operator()(zip* archive) const { zip_discard(archive); }

// Takes ownership of both the handle and fd. Names are fetched raw, so lookups compare the stored
// bytes without any conversion of encoding. A count of -1 is raised to 0 for the reservation and
// makes the loop do nothing.
ZipArchive::ZipArchive(std::unique_ptr<zip, ArchiveCloser> archive, int fd)
    : archive_(std::move(archive)), fd_(fd) {
    const auto count = zip_get_num_entries(archive_.get(), 0);
    names_.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        // The first of several entries with one name is the one found, as in libzip.
        if (name) names_.emplace(name, static_cast<std::uint64_t>(i));
    }
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : archive_(std::move(other.archive_)),
      fd_(std::exchange(other.fd_, -1)),
      names_(std::move(other.names_)),
      central_records_(std::move(other.central_records_)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
    // Without this test a self-assignment would close the descriptor and then keep its number. The
    // old handle reads through its own duplicate, so closing fd_ before replacing it does no harm.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        archive_ = std::move(other.archive_);
        fd_ = std::exchange(other.fd_, -1);
        names_ = std::move(other.names_);
        central_records_ = std::move(other.central_records_);
    }
    return *this;
}

ZipArchive::~ZipArchive() {
    archive_.reset();
    if (fd_ >= 0) ::close(fd_);
}

CoreResult<ZipArchive> ZipArchive::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(CoreError::io(errno));
    // open_descriptor works on a duplicate, so this descriptor is closed afterwards whether or not
    // the opening succeeded.
    auto archive = open_descriptor(fd);
    ::close(fd);
    return archive;
}

CoreResult<ZipArchive> ZipArchive::open_descriptor(int fd) {
    // The duplicate lets the archive close its descriptor without touching the caller's, which may
    // be closed as soon as this returns.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return std::unexpected(CoreError::io(errno));
    auto archive = open_own_descriptor(own);
    // Only the CoreError is passed on; callers that need the separate libzip and errno values use
    // open_detailed.
    if (!archive) return std::unexpected(std::move(archive.error().error));
    return std::move(*archive);
}

std::expected<ZipArchive, ZipOpenFailure> ZipArchive::open_detailed(const std::filesystem::path& path) {
    const int own = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0) return std::unexpected(ZipOpenFailure{0, errno, CoreError::io(errno)});
    return open_own_descriptor(own);
}

// Takes over `own` in every case.
std::expected<ZipArchive, ZipOpenFailure> ZipArchive::open_own_descriptor(int own) {
    // errno is passed as an argument so that it is read before close can overwrite it.
    auto system_failure = [own](int saved) {
        ::close(own);
        return std::unexpected(ZipOpenFailure{0, saved, CoreError::io(saved)});
    };
    struct stat st {};
    if (::fstat(own, &st) != 0) return system_failure(errno);
    // libzip takes an empty file for an empty archive; it is no archive at all.
    if (st.st_size == 0) {
        ::close(own);
        return std::unexpected(ZipOpenFailure{ZIP_ER_NOZIP, 0, CoreError::zip(libzip_text(ZIP_ER_NOZIP))});
    }
    // libzip owns the stream it is given (it reads from offset 0 by itself).
    const int for_libzip = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
    if (for_libzip < 0) return system_failure(errno);
    // On success the stream owns for_libzip and closes it with itself; on failure the descriptor
    // is still ours to close.
    FILE* stream = ::fdopen(for_libzip, "rb");
    if (!stream) {
        const int saved = errno;
        ::close(for_libzip);
        return system_failure(saved);
    }
    zip_error_t error;
    zip_error_init(&error);
    // Start 0 and length -1 cover the file from its beginning to its end.
    zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        // A failed zip_open_from_source leaves the source with us, and freeing the source closes
        // the stream too. If the source was never made, the stream has to be closed directly.
        // Doing both would close it twice.
        if (source) zip_source_free(source);
        else std::fclose(stream);
        const int code = zip_error_code_zip(&error);
        const int system = zip_error_code_system(&error);
        zip_error_fini(&error);
        ::close(own);
        return std::unexpected(ZipOpenFailure{code, system, CoreError::zip(libzip_text(code))});
    }
    zip_error_fini(&error);
    return ZipArchive(std::unique_ptr<zip, ArchiveCloser>(archive), own);
}

std::uint64_t ZipArchive::entry_count() const {
    return static_cast<std::uint64_t>(std::max<zip_int64_t>(zip_get_num_entries(archive_.get(), 0), 0));
}

std::optional<std::uint64_t> ZipArchive::find(std::string_view raw_name) const {
    // The indexed names were built from C strings and hold no NUL, so such a name could not match;
    // this answers before the map is searched.
    if (raw_name.find('\0') != std::string_view::npos) return std::nullopt;
    const auto it = names_.find(std::string(raw_name));
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

CoreResult<ZipEntry> ZipArchive::entry(std::uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_.get(), index, ZIP_FL_ENC_RAW, &st) != 0) {
        return std::unexpected(CoreError::zip(libzip_text(zip_get_error(archive_.get()))));
    }
    ZipEntry entry;
    entry.index = index;
    entry.name = st.name ? st.name : "";
    // libzip marks in valid which fields it filled in; one that is not marked is reported as 0.
    entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    entry.compressed_size = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    entry.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
    entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    entry.is_folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_.get(), index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
        // Archives made on Unix keep the file mode in the upper 16 bits. Attributes of 0xA1FF0000
        // give mode 0xA1FF, whose type bits 0xA000 are those of a symbolic link.
        const auto mode = attributes >> 16;
        entry.is_symlink = (mode & S_IFMT) == S_IFLNK;
    }
    return entry;
}

CoreResult<std::string> ZipArchive::read(std::uint64_t index, std::uint64_t max_bytes) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_.get(), index, 0, &st) != 0) {
        return std::unexpected(CoreError::zip(libzip_text(zip_get_error(archive_.get()))));
    }
    zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
    if (!file) return std::unexpected(CoreError::zip(libzip_text(zip_get_error(archive_.get()))));
    // The error belongs to the open entry, so its text is copied before the entry is closed.
    const auto failed = [&] {
        auto error = io_error_text(libzip_text(zip_file_get_error(file)));
        zip_fclose(file);
        return std::unexpected(std::move(error));
    };
    // The declared size is only a claim: the buffer is never larger than it, and content
    // beyond it is refused rather than stored. (libzip checks this itself for stored
    // entries only.)
    const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    // Declared 500 with a cap of 100 reads 100 bytes; with a cap of 1000 it reads 500 and then
    // looks for the end of the entry.
    const std::uint64_t wanted = std::min(declared, max_bytes);
    std::string out;
    bool read_failed = false;
    // Written in place: pages of a declared size that never arrives are never touched. The
    // size handed to the operation is not used: libstdc++ 12 hands on the capacity it rounded
    // the allocation up to, which may be more than asked for.
    const auto size = static_cast<std::size_t>(wanted);
    // The operation can return only a length, so a failed read is noted in read_failed and handled
    // after the string is complete. zip_fread may deliver less than asked, hence the loop; 0 means
    // the entry has ended.
    out.resize_and_overwrite(size, [&](char* data, std::size_t) {
        std::size_t got = 0;
        while (got < size) {
            const auto n = zip_fread(file, data + got, size - got);
            if (n < 0) read_failed = true;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    });
    if (read_failed) return failed();
    // Runs only when the cap did not stop the read. If wanted equals max_bytes, the content may
    // have been cut on purpose, so neither further bytes nor the checksum are looked at.
    if (out.size() == wanted && wanted < max_bytes) {
        // The end of the entry must follow; reaching it checks the checksum.
        char extra;
        const auto n = zip_fread(file, &extra, 1);
        if (n < 0) return failed();
        if (n > 0) {
            zip_fclose(file);
            return std::unexpected(io_error_text(libzip_text(ZIP_ER_INCONS)));
        }
    }
    zip_fclose(file);
    return out;
}

CoreResult<std::string> ZipArchive::read_text(std::string_view raw_name) const {
    const auto index = find(raw_name);
    if (!index) return std::unexpected(CoreError::zip(std::string(kEntryNotFound)));
    // One byte above the limit tells a full-sized entry from a larger one: 67108864 bytes pass,
    // while 67108865 are refused below.
    auto bytes = read(*index, kMaxEntryBytes + 1);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (bytes->size() > kMaxEntryBytes) {
        return std::unexpected(CoreError::invalid(std::string(raw_name) + " is too large to read"));
    }
    return require_utf8(std::move(*bytes));
}

CoreResult<ZipEntryStream> ZipArchive::open_stream(std::uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_.get(), index, ZIP_FL_ENC_RAW, &st) != 0) {
        return std::unexpected(CoreError::zip(libzip_text(zip_get_error(archive_.get()))));
    }
    // libzip would also inflate bzip2 and other methods; only what every reader knows counts.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
        return std::unexpected(CoreError::zip(libzip_text(ZIP_ER_ENCRNOTSUPP)));
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
        return std::unexpected(CoreError::zip(libzip_text(ZIP_ER_COMPNOTSUPP)));
    }
    zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
    if (!file) return std::unexpected(CoreError::zip(libzip_text(zip_get_error(archive_.get()))));
    return ZipEntryStream(file);
}

// The emptied source skips zip_fclose in its destructor, so the handle is closed once.
ZipEntryStream::ZipEntryStream(ZipEntryStream&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

ZipEntryStream::~ZipEntryStream() {
    if (file_) zip_fclose(file_);
}

// Returns 0 at the end of the entry and may return less than the buffer holds before that.
CoreResult<std::size_t> ZipEntryStream::read(std::span<char> buffer) {
    const auto n = zip_fread(file_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    zip_error_t* error = zip_file_get_error(file_);
    // The system code is used only for read and seek failures of the archive file, where it is the
    // errno behind them. Other failures, such as a checksum mismatch, carry libzip's text instead.
    if (const int system = zip_error_code_system(error);
        system != 0 && (zip_error_code_zip(error) == ZIP_ER_READ || zip_error_code_zip(error) == ZIP_ER_SEEK)) {
        return std::unexpected(CoreError::io(system));
    }
    return std::unexpected(io_error_text(libzip_text(error)));
}

CoreResult<void> ZipArchive::load_central_records() const {
    if (central_records_) return {};
    auto records = central_directory_records(fd_);
    if (!records) return std::unexpected(std::move(records.error()));
    // Both lists must be equally long, because an index from libzip is used directly as a position
    // in these records.
    if (records->size() != entry_count()) return std::unexpected(damaged_directory());
    std::vector<CentralRecord> loaded;
    loaded.reserve(records->size());
    for (const auto& record : *records) loaded.push_back({record.local_header_offset, record.flags});
    // Stored only once everything has succeeded, so after a failure the next call walks the
    // directory again.
    central_records_ = std::move(loaded);
    return {};
}

CoreResult<void> ZipArchive::check_local_header(std::uint64_t index) const {
    // central_records_ may be dereferenced only after this has succeeded. The directory must
    // therefore be walkable before a single local header can be checked.
    if (auto loaded = load_central_records(); !loaded) return loaded;
    if (index >= central_records_->size()) return std::unexpected(CoreError::zip(libzip_text(ZIP_ER_INVAL)));
    unsigned char signature[4];
    if (!read_exactly(fd_, (*central_records_)[index].local_header_offset, signature, sizeof signature) ||
        le32(signature) != kLocalHeaderSignature) {
        return std::unexpected(CoreError::zip(libzip_text(ZIP_ER_INCONS) + ": invalid local file header"));
    }
    return {};
}

CoreResult<bool> ZipArchive::name_marked_utf8(std::uint64_t index) const {
    if (auto loaded = load_central_records(); !loaded) return std::unexpected(std::move(loaded.error()));
    if (index >= central_records_->size()) return std::unexpected(CoreError::zip(libzip_text(ZIP_ER_INVAL)));
    // Bit 11 is 0x0800: flags of 0x0808 give true and flags of 0x0008 give false.
    return ((*central_records_)[index].flags & 0x0800) != 0;
}

}  // namespace lekta
