#pragma once

// Copying a byte stream while hashing it: a book file into a backup archive, or out of one
// into the library.

#include <cstdint>
#include <expected>

#include "core/base/byte_streams.hpp"
#include "core/base/error.hpp"
#include "core/base/sha256.hpp"

namespace lekta {

inline constexpr std::size_t kCopyChunkBytes = 128 * 1024;

struct CopyFailure {
    enum class Side { read, write };
    Side side;
    CoreError error;
};

// Copies in chunks of kCopyChunkBytes through one buffer, feeding each chunk to the hasher
// before it is written. Answers the number of bytes copied, or which side failed.
std::expected<std::uint64_t, CopyFailure> copy_and_hash(ByteSource& from, ByteSink& to, Sha256& hasher);

// A stream that ends after at most `limit` bytes of another.
class LimitedSource : public ByteSource {
public:
    LimitedSource(ByteSource& inner, std::uint64_t limit) : inner_(inner), left_(limit) {}
    CoreResult<std::size_t> read(std::span<char> buffer) override;

private:
    ByteSource& inner_;
    std::uint64_t left_;
};

}  // namespace lekta
