#pragma once

// The stored metadata texts of many books read at once: a large batch is spread over a few
// threads, a small one read here. The listing of a whole library reads thousands of them, and
// reading them was about a fifth of building it.

#include <cstddef>
#include <span>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/records.hpp"

namespace lekta {

struct MetadataReading {
    std::string_view text;
    Metadata* into = nullptr;
};

// Reads each text into its Metadata as read_stored_metadata does. On failure the error is that
// of the first failing text in the batch's order, whichever thread met it; the other Metadata
// are then left in any state.
CoreResult<void> read_metadata_batch(std::span<const MetadataReading> batch);

// Below this many texts the batch is read on the calling thread.
inline constexpr std::size_t kMetadataBatchSpreadFrom = 2048;

}  // namespace lekta
