/*
 * Moves bytes from a source to a sink in chunks while hashing them, with LimitedSource available
 * to cap how much is read.
 */
#include "core/backup/copy_and_hash.hpp"

#include <algorithm>
#include <vector>

namespace lekta {

std::expected<std::uint64_t, CopyFailure> copy_and_hash(ByteSource& from, ByteSink& to, Sha256& hasher) {
    std::vector<char> buffer(kCopyChunkBytes);
    std::uint64_t total = 0;
    for (;;) {
        auto n = from.read(buffer);
        if (!n) return std::unexpected(CopyFailure{CopyFailure::Side::read, std::move(n.error())});
        // An empty read is the end of the data.
        if (*n == 0) return total;
        const std::string_view chunk(buffer.data(), *n);
        // After a failure, hasher and sink hold partial data and must be discarded.
        hasher.update(chunk);
        if (auto written = to.write(chunk); !written) {
            return std::unexpected(CopyFailure{CopyFailure::Side::write, std::move(written.error())});
        }
        total += *n;
    }
}

CoreResult<std::size_t> LimitedSource::read(std::span<char> buffer) {
    // A spent limit looks like the end of the data, so copy_and_hash stops normally.
    if (left_ == 0) return 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
    auto n = inner_.read(buffer.first(want));
    if (n) left_ -= *n;
    return n;
}

}  // namespace lekta
