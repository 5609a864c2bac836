#include "core/base/gzip_text.hpp"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "core/base/work_in_parts.hpp"

namespace lekta {

namespace {

// zlib takes at most this much input in one call.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

// The gzip member's head: deflate, no name or time, unknown system (RFC 1952).
constexpr unsigned char kGzipHead[] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};

struct DeflatedPart {
    std::string bytes;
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
    out.crc =
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(part.data()), part.size());
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        out.failed = true;
        return out;
    }
    // Room for the whole part at once; reserved space costs no memory until it is written.
    out.bytes.reserve(deflateBound(&stream, part.size()) + 16);
    char piece[64 * 1024];
    for (std::size_t read = 0;;) {
        const std::size_t in = std::min(part.size() - read, kMostPerCall);
        const bool all_given = read + in == part.size();
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data() + read));
        stream.avail_in = static_cast<uInt>(in);
        // Until deflate leaves room unused: then it holds back nothing of what it was given.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(piece);
            stream.avail_out = sizeof piece;
            if (deflate(&stream, all_given ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH) ==
                Z_STREAM_ERROR) {
                out.failed = true;
                break;
            }
            out.bytes.append(piece, sizeof piece - stream.avail_out);
        } while (stream.avail_out == 0);
        read += in;
        if (all_given || out.failed) break;
    }
    deflateEnd(&stream);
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
            return std::unexpected(CoreError::invalid("the text could not be compressed"));
        size += part.bytes.size();
    }
    std::string out;
    out.reserve(size);
    out.append(reinterpret_cast<const char*>(kGzipHead), sizeof kGzipHead);
    uLong crc = crc32(0, nullptr, 0);
    for (const DeflatedPart& part : deflated) {
        out += part.bytes;
        crc = crc32_combine(crc, part.crc, static_cast<z_off_t>(part.length));
    }
    append_little_endian(out, crc);
    append_little_endian(out, static_cast<uLong>(text.size() & 0xffffffffu));
    return out;
}

}  // namespace lekta
