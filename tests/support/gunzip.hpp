#pragma once

// Reads a gzip stream back for the tests of what the program compresses.

#include <zlib.h>

#include <string>

namespace lekta::testing {

// What a gzip reader makes of `gzip`: the text of its one member, checksum and size checked;
// "<error>" where the stream is broken or more follows the member.
inline std::string gunzip(const std::string& gzip) {
    z_stream stream{};
    if (inflateInit2(&stream, MAX_WBITS + 16) != Z_OK) return "<error>";
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
    stream.avail_in = static_cast<uInt>(gzip.size());
    std::string text;
    char buffer[1 << 16];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        text.append(buffer, sizeof buffer - stream.avail_out);
    }
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole ? text : "<error>";
}

}  // namespace lekta::testing
