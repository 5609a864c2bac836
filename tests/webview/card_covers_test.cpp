/*
 * Checks the reduced cover copies made for cards, using real images that GdkPixbuf writes and
 * reads back. The parameterised test asks for a cover at a card width and compares the answer with
 * its table row: either the cover's own path or a copy in the cache folder. The other tests cover
 * damaged and missing covers, a replaced cover, a cache folder that cannot be created and the card
 * width read from an asset address.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "temp_folder.hpp"
#include "webview/card_covers.hpp"

namespace lekta::webview {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A real image file written by GdkPixbuf: a gradient, half transparent when `alpha`.
void write_image(const fs::path& path, int width, int height, const char* type, bool alpha = false) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    // Rows may be padded at the end, so a row starts at y * stride and not at y * width *
    // channels.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            guchar* p = pixels + y * stride + x * channels;
            // x is below width, so the value fits a byte: at width 600 the last column gets 599 *
            // 255 / 600 = 254.
            p[0] = static_cast<guchar>(x * 255 / width);
            p[1] = static_cast<guchar>(y * 255 / height);
            p[2] = 90;
            // Without alpha a pixel has three bytes, and a fourth write would land in the next
            // pixel.
            if (alpha) p[3] = 128;
        }
    }
    // A failed assertion returns from this helper only; the calling test is marked as failed but
    // runs on.
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, nullptr));
    g_object_unref(pixbuf);
}

struct ImageFacts {
    std::string format;
    int width = 0;
    int height = 0;
    bool alpha = false;
};

// Empty when GdkPixbuf cannot load the file. The format is found from the file's content and not
// from its extension, so a PNG stored under a .jpg name would be reported as png.
std::optional<ImageFacts> facts_of(const fs::path& path) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!pixbuf) return std::nullopt;
    ImageFacts facts{"", gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), bool(gdk_pixbuf_get_has_alpha(pixbuf))};
    g_object_unref(pixbuf);
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr);
    if (format) facts.format = gdk_pixbuf_format_get_name(format);
    return facts;
}

// One row of the table: the cover to write, the card width to ask for and the result to expect.
struct CopyCase {
    const char* name;
    const char* file;
    int width, height;
    const char* type;
    bool alpha;
    // The card's width in pixels. Its height follows from the 2 : 3 shape, so 240 stands for a
    // card of 240 x 360.
    int card;
    // The copy's name, format and size; empty when the cover itself is shown.
    const char* copy;
    const char* format;
    int copy_width, copy_height;
};

class CardCoverCopies : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CardCoverCopies, MadeOnceInTheCacheFolderAndTheCoverStaysAsItWas) {
    const CopyCase& c = GetParam();
    testing::TempFolder temp;
    const fs::path cover = temp / "library" / "covers" / c.file;
    fs::create_directories(cover.parent_path());
    write_image(cover, c.width, c.height, c.type, c.alpha);
    const std::string stored = read_bytes(cover);
    const CardCovers covers(temp / "cache" / "card-covers");

    const fs::path shown = covers.card_cover(cover, c.card);
    EXPECT_EQ(read_bytes(cover), stored);
    if (std::string(c.copy).empty()) {
        EXPECT_EQ(shown, cover);
        // The folder may be missing or exist empty; both mean that no copy was left behind.
        EXPECT_FALSE(fs::exists(covers.folder()) && !fs::is_empty(covers.folder()));
        return;
    }
    ASSERT_EQ(shown, covers.folder() / c.copy);
    auto facts = facts_of(shown);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->format, c.format);
    EXPECT_EQ(facts->width, c.copy_width);
    EXPECT_EQ(facts->height, c.copy_height);
    EXPECT_EQ(facts->alpha, c.alpha);

    // Asked again, the kept copy is served as it is, not made again.
    struct stat before {}, after {};
    ASSERT_EQ(::stat(shown.c_str(), &before), 0);
    EXPECT_EQ(covers.card_cover(cover, c.card), shown);
    ASSERT_EQ(::stat(shown.c_str(), &after), 0);
    // Writing the copy again would change its modification time, and replacing it by a new file
    // would normally change its inode, so both are compared.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // A single entry also rules out a temporary file left beside the copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(covers.folder()), fs::directory_iterator()), 1);
}

// A copy is named after the cover's whole file name, the card width and the copy's own extension.
// The larger of the two scales decides: 1200 x 600 on a 100 x 150 card needs 100 / 1200 for the
// width but 150 / 600 = 0.25 for the height, which gives 300 x 150. A cover that is not larger
// than the card in both directions is shown itself, as with 900 x 300 on 240 x 360, where the
// height falls short.
INSTANTIATE_TEST_SUITE_P(
    Covers, CardCoverCopies,
    ::testing::Values(
        CopyCase{"Jpeg", "u1-abc.jpeg", 600, 900, "jpeg", false, 240, "u1-abc.jpeg.240.jpg", "jpeg", 240, 360},
        CopyCase{"PngKeepsTransparency", "u2-abc.png", 600, 900, "png", true, 240, "u2-abc.png.240.png", "png", 240, 360},
        CopyCase{"OpaquePngBecomesJpeg", "u3-abc.png", 800, 1200, "png", false, 480, "u3-abc.png.480.jpg", "jpeg", 480, 720},
        // Scaled to fill the 2 : 3 card: the height decides for a wide cover.
        CopyCase{"WideCoverFillsTheCardsHeight", "u4-abc.jpg", 1200, 600, "jpeg", false, 100, "u4-abc.jpg.100.jpg", "jpeg", 300, 150},
        CopyCase{"NoLargerThanTheCard", "u5-abc.png", 150, 225, "png", false, 240, "", "", 0, 0},
        CopyCase{"WideButNotTallEnough", "u6-abc.jpg", 900, 300, "jpeg", false, 240, "", "", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CardCovers, ADamagedOrMissingCoverIsShownAsItIs) {
    testing::TempFolder temp;
    const CardCovers covers(temp / "card-covers");
    const fs::path damaged = temp / "u7-abc.jpg";
    // The file starts with the bytes of a JPEG, so its beginning looks right and only the data
    // after it cannot be decoded.
    std::ofstream(damaged, std::ios::binary) << "\xFF\xD8\xFF not really a picture";
    EXPECT_EQ(covers.card_cover(damaged, 240), damaged);

    const fs::path cut = temp / "u8-abc.png";
    write_image(cut, 600, 900, "png");
    const std::string whole = read_bytes(cut);
    // Forty bytes keep the PNG signature (8) and the header chunk (25) with the image's size, but
    // no complete image data. The size can still be read, while decoding must fail.
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, 40);
    EXPECT_EQ(covers.card_cover(cut, 240), cut);

    // A missing cover also gives back the path that was asked for.
    EXPECT_EQ(covers.card_cover(temp / "gone.jpg", 240), temp / "gone.jpg");
    EXPECT_FALSE(fs::exists(covers.folder()) && !fs::is_empty(covers.folder()));
}

TEST(CardCovers, ANewerCoverOfTheSameNameIsCopiedAgain) {
    testing::TempFolder temp;
    const CardCovers covers(temp / "card-covers");
    const fs::path cover = temp / "u9-abc.jpg";
    write_image(cover, 600, 900, "jpeg");
    const fs::path first = covers.card_cover(cover, 240);
    ASSERT_EQ(facts_of(first)->height, 360);

    write_image(cover, 600, 600, "jpeg");
    // Both files are written within moments of each other, so the cover's time is set five seconds
    // past the copy's to make it plainly newer.
    fs::last_write_time(cover, fs::last_write_time(first) + std::chrono::seconds(5));
    const fs::path second = covers.card_cover(cover, 240);
    EXPECT_EQ(second, first);
    // The copy keeps its name, so its size has to show that it was made again: 600 x 600 scaled by
    // 360 / 600 is 360 x 360, while the first copy was 240 wide.
    EXPECT_EQ(facts_of(second)->width, 360);
    EXPECT_EQ(facts_of(second)->height, 360);
}

TEST(CardCovers, WithoutACacheFolderTheCoverIsShownAsItIs) {
    testing::TempFolder temp;
    // A regular file in the place of the parent folder makes creating the cache folder fail even
    // for a privileged user, whom missing permissions would not stop.
    std::ofstream(temp / "cache") << "a file where the cache folder should be";
    const CardCovers covers(temp / "cache" / "card-covers");
    const fs::path cover = temp / "u10-abc.jpg";
    write_image(cover, 600, 900, "jpeg");
    EXPECT_EQ(covers.card_cover(cover, 240), cover);
}

// Widths from 16 to 1024 count, both ends included, with 15 and 1025 just outside. The value must
// be digits alone, so a unit, a sign or an empty value gives no width, while a fragment after # is
// not part of it.
TEST(CardCovers, TheCardWidthComesFromTheAddress) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"asset://localhost/%2Fl%2Fcovers%2Fa.jpg?card=240", 240},
        {"asset://localhost/%2Fa.jpg?card=16", 16},
        {"asset://localhost/%2Fa.jpg?card=1024#top", 1024},
        {"asset://localhost/%2Fa.jpg", std::nullopt},
        {"asset://localhost/%2Fa.jpg?card=15", std::nullopt},
        {"asset://localhost/%2Fa.jpg?card=1025", std::nullopt},
        {"asset://localhost/%2Fa.jpg?card=240px", std::nullopt},
        {"asset://localhost/%2Fa.jpg?card=", std::nullopt},
        {"asset://localhost/%2Fa.jpg?card=-240", std::nullopt},
        {"asset://localhost/%2Fa.jpg?size=240", std::nullopt},
    };
    for (const auto& [uri, width] : cases) EXPECT_EQ(card_width_of(uri), width) << uri;
}

}  // namespace
}  // namespace lekta::webview
