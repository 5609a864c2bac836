#pragma once

// Making an image the cover of an EPUB copy: either the EPUB's own cover entry receives the
// new bytes (its manifest item gets a new media type when the format changes), or a new
// image entry is added with a manifest item and a "cover" meta element. Only the edit is
// changed here; the archive writer stores the image.

#include "core/base/error.hpp"
#include "core/books/opf_edit.hpp"
#include "core/books/zip.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lekta {

inline constexpr std::string_view kCoverFormatText = "EPUB covers must be JPEG, PNG or GIF";
inline constexpr std::string_view kCoverDrawingText = "the EPUB's own cover is a drawing";
inline constexpr std::string_view kNoManifestText = "the EPUB has no list of files";

// The archive entry that receives the image, and the image.
struct CoverEdit {
    std::string entry;
    std::string bytes;

    bool operator==(const CoverEdit&) const = default;
};

struct ImageFormat {
    std::string_view media_type;  // "image/jpeg"
    std::string_view extension;   // "jpg"
};

// JPEG, GIF or PNG by the first bytes alone; nothing for anything else.
std::optional<ImageFormat> recognize_cover_image(std::string_view bytes);

// Prepares the edit so that the image in the cover file becomes the copy's cover. Nothing
// when the EPUB already holds exactly this image as its cover. On failure the edit is left
// as it was.
CoreResult<std::optional<CoverEdit>> replace_epub_cover(OpfEdit& edit, const ZipArchive& archive,
                                                        std::string_view opf_path,
                                                        const std::filesystem::path& cover_file);

}  // namespace lekta
