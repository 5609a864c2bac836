#include "core/library/metadata_batch_read.hpp"

#include <optional>
#include <vector>

#include "core/base/work_in_parts.hpp"
#include "core/library/book_loading.hpp"

namespace lekta {

namespace {

// Reads the part [begin, end) of the batch; the first failure stops it.
std::optional<CoreError> read_part(std::span<const MetadataReading> batch, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        auto read = read_stored_metadata(batch[i].text);
        if (!read) return std::move(read.error());
        *batch[i].into = std::move(*read);
    }
    return std::nullopt;
}

}  // namespace

CoreResult<void> read_metadata_batch(std::span<const MetadataReading> batch) {
    const std::size_t parts = part_count(batch.size(), kMetadataBatchSpreadFrom);
    // Each part holds its own first failure.
    std::vector<std::optional<CoreError>> failures(parts);
    work_in_parts(batch.size(), parts, [&](std::size_t part, std::size_t begin, std::size_t end) {
        failures[part] = read_part(batch, begin, end);
    });
    // The parts follow the batch's order, and each stopped at its own first failure.
    for (auto& failure : failures) {
        if (failure) return std::unexpected(std::move(*failure));
    }
    return {};
}

}  // namespace lekta
