#pragma once

// A streaming ZIP writer of our own over zlib: each entry's local header goes out first, its
// data follows, and its CRC-32 and sizes are patched into the local header afterwards (no
// data descriptors). The entry started last can be taken out again: the file is cut back to
// where it began. libzip cannot do that while it writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "core/base/byte_streams.hpp"
#include "core/base/error.hpp"

namespace lekta {

// An MS-DOS date and time as ZIP headers hold them; the default is 1980-01-01 00:00:00.
struct DosDateTime {
    std::uint16_t date = 33;
    std::uint16_t time = 0;
    bool operator==(const DosDateTime&) const = default;
};

enum class ZipMethod : std::uint16_t { stored = 0, deflated = 8 };

struct ZipEntryOptions {
    ZipMethod method = ZipMethod::stored;
    DosDateTime modified;
    // Sizes in the ZIP64 extra field of both headers, whatever they turn out to be.
    bool large_file = false;
};

// Where ZIP64 records start. Tests lower them to check the records on small archives.
struct Zip64Thresholds {
    // An entry starting at or past this offset gets its offset in a ZIP64 extra; a central
    // directory at or past it, or as large, gets the ZIP64 end records.
    std::uint64_t offset = 0xFFFFFFFFull;
    // This many entries or more get the ZIP64 end records.
    std::uint64_t entries = 0xFFFFull;
};

// How an entry ended.
enum class ZipEntryEnd { written, too_large };

class ZipWriter : public ByteSink {
public:
    // Writes from offset 0 of a descriptor the caller keeps open.
    explicit ZipWriter(int fd, Zip64Thresholds thresholds = {});
    ~ZipWriter() override;
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Writes the entry's local header. Io on a failed write; Zip when an entry is open.
    CoreResult<void> begin_entry(std::string_view name, const ZipEntryOptions& options);
    // The open entry's data. Io on a failed write.
    CoreResult<void> write(std::string_view bytes) override;
    // Completes the open entry; too_large when its sizes outgrew 32 bits without the
    // large-file marking, which the caller then takes out with abandon_entry.
    CoreResult<ZipEntryEnd> finish_entry();
    // Takes the open entry out: the file is cut back to where it began.
    CoreResult<void> abandon_entry();
    // Writes the central directory and the end records. Io on a failed write.
    CoreResult<void> finish();

private:
    struct Entry {
        std::string name;
        ZipEntryOptions options;
        std::uint64_t offset = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0;
        std::uint64_t uncompressed = 0;
    };
    CoreResult<void> put(std::string_view bytes);
    CoreResult<void> put_at(std::uint64_t offset, std::string_view bytes);
    CoreResult<void> drain_deflate(int flush);
    bool needs_zip64_offset(const Entry& entry) const { return entry.offset >= thresholds_.offset; }

    int fd_;
    Zip64Thresholds thresholds_;
    std::uint64_t position_ = 0;
    std::vector<Entry> entries_;
    std::optional<Entry> open_;
    std::optional<z_stream> deflate_;
    std::string deflate_out_;
};

}  // namespace lekta
