/*
 * Makes a smaller copy of a cover image for a shelf card and reads the wanted width from an
 * address. card_cover first looks for a kept copy at least as new as the cover; failing that, it
 * measures the cover, decodes it at the reduced size, turns it upright and saves it. Failures on
 * the way fall back to the cover's own path. No lock is held, so two threads may make the same
 * copy, and the later rename wins.
 */
#include "webview/card_covers.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <system_error>

namespace lekta::webview {

namespace {

namespace fs = std::filesystem;

constexpr int kSmallestWidth = 16;
constexpr int kLargestWidth = 1024;

// The kept copy of `source` at `width`, JPEG or PNG (a cover with transparency stays PNG).
fs::path kept_name(const fs::path& folder, const fs::path& source, int width, bool alpha) {
    // "a.png" at width 240 becomes "a.png.240.jpg"; the cover's own extension stays in the name,
    // so "a.png" and "a.jpg" get separate copies.
    return folder / (source.filename().string() + "." + std::to_string(width) + (alpha ? ".png" : ".jpg"));
}

// A missing copy sets `error` and so counts as stale; equal times count as fresh.
bool fresh(const fs::path& copy, fs::file_time_type source_time) {
    std::error_code error;
    const auto time = fs::last_write_time(copy, error);
    return !error && time >= source_time;
}

// Owns one reference, so the early returns in card_cover release it. Must not be copied, as both
// copies would unref.
struct PixbufHold {
    GdkPixbuf* pixbuf = nullptr;
    ~PixbufHold() {
        if (pixbuf) g_object_unref(pixbuf);
    }
};

// Writes `pixbuf` to `target` through a temporary name in the same folder, so that a copy is
// either whole or absent.
bool save(GdkPixbuf* pixbuf, const fs::path& target, bool alpha) {
    // The process id separates processes and the counter separates calls, so two savers never
    // write to the same temporary file.
    static std::atomic<unsigned> made{0};
    const fs::path temporary = target.string() + ".part" + std::to_string(::getpid()) + "-" + std::to_string(made++);
    GError* error = nullptr;
    const bool saved = alpha ? gdk_pixbuf_save(pixbuf, temporary.c_str(), "png", &error, nullptr)
                             : gdk_pixbuf_save(pixbuf, temporary.c_str(), "jpeg", &error, "quality", "88", nullptr);
    if (error) g_error_free(error);
    std::error_code moved;
    if (saved) fs::rename(temporary, target, moved);
    if (!saved || moved) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

}  // namespace

fs::path CardCovers::card_cover(const fs::path& source, int width) const {
    std::error_code error;
    const auto source_time = fs::last_write_time(source, error);
    if (error) return source;
    // Transparency is known only after decoding, so both possible names are tried.
    for (bool alpha : {false, true}) {
        if (fs::path copy = kept_name(folder_, source, width, alpha); fresh(copy, source_time)) return copy;
    }

    int source_width = 0;
    int source_height = 0;
    if (!gdk_pixbuf_get_file_info(source.c_str(), &source_width, &source_height) || source_width <= 0 ||
        source_height <= 0)
        return source;
    // Scaled to fill a 2 : 3 card of `width`, as the card crops its cover.
    const double scale = std::max(static_cast<double>(width) / source_width, width * 1.5 / source_height);
    if (scale >= 1.0) return source;
    // A 1000 x 1000 cover for width 240 takes the larger of 0.24 and 0.36, giving 360 x 360; the
    // maximum with 1 keeps a very thin image from rounding to 0.
    const int scaled_width = std::max(1, static_cast<int>(std::lround(source_width * scale)));
    const int scaled_height = std::max(1, static_cast<int>(std::lround(source_height * scale)));

    GError* failure = nullptr;
    PixbufHold loaded{gdk_pixbuf_new_from_file_at_scale(source.c_str(), scaled_width, scaled_height, FALSE, &failure)};
    if (failure) g_error_free(failure);
    if (!loaded.pixbuf) return source;
    PixbufHold turned{gdk_pixbuf_apply_embedded_orientation(loaded.pixbuf)};
    if (!turned.pixbuf) return source;
    const bool alpha = gdk_pixbuf_get_has_alpha(turned.pixbuf);

    // An error here needs no check: saving then fails and the cover itself is returned.
    fs::create_directories(folder_, error);
    const fs::path copy = kept_name(folder_, source, width, alpha);
    return save(turned.pixbuf, copy, alpha) ? copy : source;
}

std::optional<int> card_width_of(std::string_view uri) {
    const auto query = uri.find('?');
    if (query == std::string_view::npos) return std::nullopt;
    std::string_view rest = uri.substr(query + 1);
    if (auto fragment = rest.find('#'); fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    constexpr std::string_view key = "card=";
    // The key counts only at the very start of the query.
    if (!rest.starts_with(key)) return std::nullopt;
    rest.remove_prefix(key.size());
    int width = 0;
    auto [end, failed] = std::from_chars(rest.data(), rest.data() + rest.size(), width);
    // The number must fill the rest of the query: "240px", "240&a=1", an empty value and an
    // overflowing one all give nullopt.
    if (failed != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
    if (width < kSmallestWidth || width > kLargestWidth) return std::nullopt;
    return width;
}

}  // namespace lekta::webview
