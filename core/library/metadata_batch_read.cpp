#include "core/library/metadata_batch_read.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/library/book_loading.hpp"

namespace lekta {

namespace {

// At most this many threads read one batch: the listing is one command among others, and past
// four the threads' start and the memory they share gain little.
constexpr unsigned kMostThreads = 4;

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
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts = batch.size() < kMetadataBatchSpreadFrom ? 1 : std::min(cores, kMostThreads);
    const std::size_t per_part = (batch.size() + parts - 1) / parts;

    // Each part holds its own first failure; part 0 is read here, the others on threads of their
    // own, or here too where a thread cannot be started.
    std::vector<std::optional<CoreError>> failures(parts);
    std::vector<std::thread> threads;
    threads.reserve(parts);
    for (std::size_t part = 1; part < parts; ++part) {
        const std::size_t begin = std::min(batch.size(), part * per_part);
        const std::size_t end = std::min(batch.size(), begin + per_part);
        try {
            threads.emplace_back([&failures, batch, part, begin, end] { failures[part] = read_part(batch, begin, end); });
        } catch (const std::system_error&) {
            failures[part] = read_part(batch, begin, end);
        }
    }
    failures[0] = read_part(batch, 0, std::min(batch.size(), per_part));
    for (std::thread& thread : threads) thread.join();

    // The parts follow the batch's order, and each stopped at its own first failure.
    for (auto& failure : failures) {
        if (failure) return std::unexpected(std::move(*failure));
    }
    return {};
}

}  // namespace lekta
