#include "core/base/gzip_text.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/base/work_in_parts.hpp"

namespace lekta {

namespace {

// zlib takes at most this much input or output space in one call.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

// The gzip member's head: deflate, no name or time, unknown system (RFC 1952).
constexpr unsigned char kGzipHead[] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};

struct DeflatedPart {
    // Left unfilled where deflate does not write: most of a bound-sized buffer is never touched,
    // so it costs the process no memory.
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::size_t length = 0;  // of the part's text
    uLong crc = 0;
    bool failed = false;
};

// Raw deflate of one part. A part before the last ends on a byte boundary with no final block
// (a sync flush), so that the next part's blocks can follow it; the last part ends the stream.
// Back-references stay within a part, so the joined blocks decode to the joined parts.
DeflatedPart deflate_part(std::string_view part, bool last) {
    DeflatedPart out;
    out.length = part.size();
    out.crc = crc32(0, nullptr, 0);
    for (std::size_t at = 0; at < part.size();) {
        const std::size_t take = std::min(part.size() - at, kMostPerCall);
        out.crc = crc32(out.crc, reinterpret_cast<const Bytef*>(part.data() + at),
                        static_cast<uInt>(take));
        at += take;
    }
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        out.failed = true;
        return out;
    }
    out.capacity = deflateBound(&stream, part.size()) + 16;
    out.bytes = std::make_unique_for_overwrite<char[]>(out.capacity);
    std::size_t written = 0;
    std::size_t read = 0;
    int status = Z_OK;
    for (;;) {
        const std::size_t in = std::min(part.size() - read, kMostPerCall);
        if (written == out.capacity) {
            auto larger = std::make_unique_for_overwrite<char[]>(out.capacity * 2);
            std::memcpy(larger.get(), out.bytes.get(), written);
            out.bytes = std::move(larger);
            out.capacity *= 2;
        }
        const std::size_t room = std::min(out.capacity - written, kMostPerCall);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data() + read));
        stream.avail_in = static_cast<uInt>(in);
        stream.next_out = reinterpret_cast<Bytef*>(out.bytes.get() + written);
        stream.avail_out = static_cast<uInt>(room);
        const bool all_given = read + in == part.size();
        status = deflate(&stream, all_given ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH);
        read += in - stream.avail_in;
        written += room - stream.avail_out;
        if (status == Z_STREAM_ERROR) break;
        // Done when the stream has ended, or (a sync flush) when all input is in and the
        // flush left room to spare, so nothing of it is still held.
        if (status == Z_STREAM_END ||
            (!last && all_given && stream.avail_in == 0 && stream.avail_out > 0))
            break;
    }
    deflateEnd(&stream);
    out.failed = status == Z_STREAM_ERROR;
    out.size = written;
    return out;
}

void append_little_endian(std::string& out, uLong value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

}  // namespace

CoreResult<std::string> gzip_text(std::string_view text, std::size_t spread_from) {
    const std::size_t parts = part_count(text.size(), std::max<std::size_t>(spread_from, 1));
    std::vector<DeflatedPart> deflated(parts);
    work_in_parts(text.size(), parts, [&](std::size_t part, std::size_t begin, std::size_t end) {
        deflated[part] = deflate_part(text.substr(begin, end - begin), part + 1 == parts);
    });

    std::size_t size = sizeof kGzipHead + 8;
    for (const DeflatedPart& part : deflated) {
        if (part.failed)
            return std::unexpected(CoreError::invalid("the answer could not be compressed"));
        size += part.size;
    }
    std::string out;
    out.reserve(size);
    out.append(reinterpret_cast<const char*>(kGzipHead), sizeof kGzipHead);
    uLong crc = crc32(0, nullptr, 0);
    for (const DeflatedPart& part : deflated) {
        out.append(part.bytes.get(), part.size);
        crc = crc32_combine(crc, part.crc, static_cast<z_off_t>(part.length));
    }
    append_little_endian(out, crc);
    append_little_endian(out, static_cast<uLong>(text.size() & 0xffffffffu));
    return out;
}

}  // namespace lekta
