#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace lekta::webview {

// Card-sized copies of cover images, made once with GdkPixbuf and kept in a cache folder of
// their own, named after the cover file, so that the shelf's cards decode small images. The
// covers themselves are only read. Safe to use from any thread.
class CardCovers {
public:
    explicit CardCovers(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The file to show for the cover `source` on a card `width` pixels wide (2 : 3): the kept
    // copy, made now when it is missing or older than the cover; `source` itself when the
    // cover is no larger than the card, cannot be read as an image, or the copy cannot be kept.
    std::filesystem::path card_cover(const std::filesystem::path& source, int width) const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

// The card width asked for in an asset: address's query ("?card=240"): 16 to 1024 pixels;
// nullopt when the address asks for the file as it is.
std::optional<int> card_width_of(std::string_view uri);

}  // namespace lekta::webview
