/*
 * Streams ZIP entries to a descriptor through positioned writes, with position_ marking where the
 * next bytes go. Each entry runs begin_entry, then write as often as needed, then finish_entry or
 * abandon_entry; finish comes last. The local header leaves with zero CRC and placeholder sizes,
 * write adds up the real values in open_, and finish_entry patches them in through put_at, which
 * does not move position_. Completed entries move into entries_, from which finish builds the
 * central directory. write and finish_entry need an open entry, since they dereference open_.
 */
#include "core/books/zip_writer.hpp"

#include <unistd.h>

#include <cerrno>

namespace lekta {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr std::uint16_t kMadeByUnix = 3 << 8;
// A regular file with mode 0644.
constexpr std::uint32_t kRegularFileAttributes = 0100644u << 16;
// A field filled with ones tells the reader that the real value is in a ZIP64 record.
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFFu;
constexpr std::uint16_t kSaturated16 = 0xFFFFu;

void le16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
// Lowest byte first, whatever the host's byte order: 0x04034b50 comes out as 50 4b 03 04.
void le32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void le64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool is_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// ASCII reads the same in code page 437 and UTF-8, so the flag is set just for names where the two
// differ. Both headers of an entry call this and so agree.
std::uint16_t name_flags(std::string_view name) { return is_ascii(name) ? 0 : kUtf8NameFlag; }

}  // namespace

ZipWriter::ZipWriter(int fd, Zip64Thresholds thresholds) : fd_(fd), thresholds_(thresholds) {}

// Frees the zlib state of a compressed entry that was neither finished nor abandoned; the
// descriptor stays open.
ZipWriter::~ZipWriter() {
    if (deflate_) deflateEnd(&*deflate_);
}

CoreResult<void> ZipWriter::put_at(std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        // pwrite may take fewer bytes than asked, so the loop goes on with the rest at the
        // advanced offset. An interrupted call is repeated unchanged.
        const auto n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(CoreError::io(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

CoreResult<void> ZipWriter::put(std::string_view bytes) {
    if (auto written = put_at(position_, bytes); !written) return written;
    // Moved after the whole write succeeded; a failed put leaves position_ where those bytes
    // began.
    position_ += bytes.size();
    return {};
}

CoreResult<void> ZipWriter::begin_entry(std::string_view name, const ZipEntryOptions& options) {
    if (open_) return std::unexpected(CoreError::zip("an entry is still open"));
    Entry entry{std::string(name), options, position_};
    std::string header;
    le32(header, kLocalHeaderSignature);
    le16(header, options.large_file ? 45 : 20);
    le16(header, name_flags(name));
    le16(header, static_cast<std::uint16_t>(options.method));
    le16(header, options.modified.time);
    le16(header, options.modified.date);
    le32(header, 0);  // CRC-32, patched in
    le32(header, options.large_file ? kSaturated32 : 0);
    le32(header, options.large_file ? kSaturated32 : 0);
    le16(header, static_cast<std::uint16_t>(name.size()));
    // 20 is the whole ZIP64 extra: 2 bytes of id, 2 of length and the 16 of two 64-bit sizes.
    le16(header, options.large_file ? 20 : 0);
    header += name;
    if (options.large_file) {
        le16(header, kZip64ExtraId);
        le16(header, 16);
        le64(header, 0);  // sizes, patched in
        le64(header, 0);
    }
    if (options.method == ZipMethod::deflated) {
        // emplace() zeroes the z_stream, and null allocator pointers make zlib use its own
        // allocator.
        deflate_.emplace();
        // The negative window size asks for raw deflate data without zlib's header and trailer, as
        // ZIP entries need.
        if (deflateInit2(&*deflate_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            deflate_.reset();
            return std::unexpected(CoreError::zip("could not start compressing"));
        }
    }
    // Set before the header is written, so that abandon_entry can still cut the file back when
    // that write fails.
    open_ = std::move(entry);
    return put(header);
}

// Runs deflate until this step has no more output. Without Z_FINISH, room left in the buffer means
// the input is used up; with it, only Z_STREAM_END does. If a round fills all 65536 bytes exactly,
// the next may produce nothing and return Z_BUF_ERROR, which ends the loop normally.
CoreResult<void> ZipWriter::drain_deflate(int flush) {
    deflate_out_.resize(64 * 1024);
    for (;;) {
        deflate_->next_out = reinterpret_cast<Bytef*>(deflate_out_.data());
        deflate_->avail_out = static_cast<uInt>(deflate_out_.size());
        const int status = deflate(&*deflate_, flush);
        if (status == Z_STREAM_ERROR) return std::unexpected(CoreError::zip("compression failed"));
        const std::size_t produced = deflate_out_.size() - deflate_->avail_out;
        if (produced > 0) {
            if (auto written = put(std::string_view(deflate_out_.data(), produced)); !written) return written;
            open_->compressed += produced;
        }
        if (flush == Z_FINISH ? status == Z_STREAM_END : deflate_->avail_out != 0) return {};
    }
}

CoreResult<void> ZipWriter::write(std::string_view bytes) {
    // The CRC covers the uncompressed bytes and continues from the previous call, starting at 0.
    open_->crc = static_cast<std::uint32_t>(
        crc32_z(open_->crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    open_->uncompressed += bytes.size();
    if (!deflate_) {
        open_->compressed += bytes.size();
        return put(bytes);
    }
    deflate_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    deflate_->avail_in = static_cast<uInt>(bytes.size());
    return drain_deflate(Z_NO_FLUSH);
}

CoreResult<ZipEntryEnd> ZipWriter::finish_entry() {
    if (deflate_) {
        deflate_->next_in = nullptr;
        deflate_->avail_in = 0;
        auto drained = drain_deflate(Z_FINISH);
        // The stream is released before the result is checked, so a failed drain leaves no zlib
        // state behind, while open_ stays set for abandon_entry.
        deflateEnd(&*deflate_);
        deflate_.reset();
        if (!drained) return std::unexpected(std::move(drained.error()));
    }
    Entry& entry = *open_;
    // The test waits for the drain because the compressed size is final only then. It uses >=
    // because 0xFFFFFFFF itself is the ZIP64 marker and cannot stand for a real size.
    if (!entry.options.large_file && (entry.uncompressed >= kSaturated32 || entry.compressed >= kSaturated32)) {
        return ZipEntryEnd::too_large;
    }
    std::string crc;
    le32(crc, entry.crc);
    // The CRC follows 14 bytes: signature 4, then version, flags, method, time and date at 2 each.
    // The 32-bit sizes come right after it, at 18.
    if (auto patched = put_at(entry.offset + 14, crc); !patched) return std::unexpected(std::move(patched.error()));
    std::string sizes;
    std::uint64_t sizes_at = entry.offset + 18;
    if (entry.options.large_file) {
        le64(sizes, entry.uncompressed);
        le64(sizes, entry.compressed);
        // Past the 30 fixed bytes, the name and the extra's id and length: a 5-byte name puts the
        // sizes at offset + 39. The extra holds the uncompressed size first, the fixed fields the
        // compressed one.
        sizes_at = entry.offset + 30 + entry.name.size() + 4;
    } else {
        le32(sizes, static_cast<std::uint32_t>(entry.compressed));
        le32(sizes, static_cast<std::uint32_t>(entry.uncompressed));
    }
    if (auto patched = put_at(sizes_at, sizes); !patched) return std::unexpected(std::move(patched.error()));
    entries_.push_back(std::move(entry));
    open_.reset();
    return ZipEntryEnd::written;
}

CoreResult<void> ZipWriter::abandon_entry() {
    if (deflate_) {
        deflateEnd(&*deflate_);
        deflate_.reset();
    }
    if (!open_) return {};
    // Moved back before the truncation, so the next entry reuses this place even if ftruncate
    // fails.
    position_ = open_->offset;
    open_.reset();
    if (::ftruncate(fd_, static_cast<off_t>(position_)) != 0) return std::unexpected(CoreError::io(errno));
    return {};
}

CoreResult<void> ZipWriter::finish() {
    if (open_) return std::unexpected(CoreError::zip("an entry is still open"));
    const std::uint64_t directory_offset = position_;
    std::string directory;
    for (const Entry& entry : entries_) {
        const bool large = entry.options.large_file;
        const bool far = needs_zip64_offset(entry);
        std::string extra;
        if (large || far) {
            std::string fields;
            // The extra holds just the values whose 32-bit fields are saturated, in the order
            // uncompressed, compressed, offset. A large entry past the threshold gets 24 bytes of
            // fields, a small one there gets 8.
            if (large) {
                le64(fields, entry.uncompressed);
                le64(fields, entry.compressed);
            }
            if (far) le64(fields, entry.offset);
            le16(extra, kZip64ExtraId);
            le16(extra, static_cast<std::uint16_t>(fields.size()));
            extra += fields;
        }
        const std::uint16_t version = (large || far) ? 45 : 20;
        le32(directory, kCentralHeaderSignature);
        le16(directory, kMadeByUnix | version);
        le16(directory, version);
        le16(directory, name_flags(entry.name));
        le16(directory, static_cast<std::uint16_t>(entry.options.method));
        le16(directory, entry.options.modified.time);
        le16(directory, entry.options.modified.date);
        le32(directory, entry.crc);
        le32(directory, large ? kSaturated32 : static_cast<std::uint32_t>(entry.compressed));
        le32(directory, large ? kSaturated32 : static_cast<std::uint32_t>(entry.uncompressed));
        le16(directory, static_cast<std::uint16_t>(entry.name.size()));
        le16(directory, static_cast<std::uint16_t>(extra.size()));
        le16(directory, 0);  // comment
        le16(directory, 0);  // disk
        le16(directory, 0);  // internal attributes
        le32(directory, kRegularFileAttributes);
        le32(directory, far ? kSaturated32 : static_cast<std::uint32_t>(entry.offset));
        directory += entry.name;
        directory += extra;
    }
    const std::uint64_t count = entries_.size();
    const std::uint64_t size = directory.size();
    const bool zip64 = count >= thresholds_.entries || directory_offset >= thresholds_.offset || size >= thresholds_.offset;
    std::string end;
    if (zip64) {
        const std::uint64_t record_offset = directory_offset + size;
        le32(end, kZip64EndSignature);
        // Counts what follows this field in the record: 2 + 2 + 4 + 4 and four 8-byte values make
        // 44.
        le64(end, 44);
        le16(end, kMadeByUnix | 45);
        le16(end, 45);
        le32(end, 0);
        le32(end, 0);
        le64(end, count);
        le64(end, count);
        le64(end, size);
        le64(end, directory_offset);
        le32(end, kZip64LocatorSignature);
        le32(end, 0);
        le64(end, record_offset);
        le32(end, 1);
    }
    le32(end, kEndSignature);
    le16(end, 0);
    le16(end, 0);
    le16(end, zip64 ? kSaturated16 : static_cast<std::uint16_t>(count));
    le16(end, zip64 ? kSaturated16 : static_cast<std::uint16_t>(count));
    le32(end, zip64 ? kSaturated32 : static_cast<std::uint32_t>(size));
    le32(end, zip64 ? kSaturated32 : static_cast<std::uint32_t>(directory_offset));
    le16(end, 0);  // no comment
    // The directory must go first: record_offset was worked out with the end records directly
    // behind it.
    if (auto written = put(directory); !written) return written;
    return put(end);
}

}  // namespace lekta
