/*
 * Hashes a file as a stream and removes it on a mismatch, so that a caller goes on only with the
 * bytes it asked for.
 */
#include "core/sync_files/file_check.hpp"

#include "core/base/file_descriptor.hpp"
#include "core/base/regular_file.hpp"

namespace lekta {

CoreResult<void> verify_file_sha256(const std::filesystem::path& file, std::string_view expected) {
    auto opened = open_regular_file(file);
    if (!opened) return std::unexpected(std::move(opened.error()));
    auto content = stream_content(opened->get());
    if (!content) return std::unexpected(std::move(content.error()));
    if (content->sha256 == expected) return {};
    std::error_code ignored;
    // A failed removal is ignored, so the caller still hears of the damage.
    std::filesystem::remove(file, ignored);
    return std::unexpected(CoreError::invalid(std::string(kDamagedFileText)));
}

}  // namespace lekta
