// Damaged books must end every operation with a value or an error: never a crash, never a
// read past a cap. Run under AddressSanitizer to make out-of-bounds reads visible.
#include "core/books/epub.hpp"
#include "core/books/epub_entries.hpp"
#include "core/books/format.hpp"
#include "core/books/zip.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace lekta {
namespace {

const std::filesystem::path kBooks = LEKTA_FIXTURES_DIR;

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs every reading operation on the file; only their completion is checked.
void read_everything(const std::filesystem::path& path) {
    (void)inspect_book_file(path);
    (void)read_epub_metadata(path);
    (void)read_epub_package(path, 1);
    if (auto archive = ZipArchive::open(path)) {
        if (const auto opf_path = read_opf_path(*archive)) {
            if (const auto opf = archive->read_text(*opf_path)) (void)find_epub_cover(*archive, *opf, *opf_path);
        }
        for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
            if (const auto entry = archive->entry(i)) {
                const auto bytes = read_book_entry(path, entry->name);
                if (bytes) {
                    EXPECT_LE(bytes->size(), kMaxEntryBytes);
                }
            }
        }
    }
}

TEST(BookFilesRobustness, EveryFixtureBook) {
    for (const auto& item : std::filesystem::directory_iterator(kBooks)) {
        const auto extension = item.path().extension();
        if (!item.is_regular_file() || (extension != ".epub" && extension != ".mobi" && extension != ".azw3" &&
                                        extension != ".pdf" && extension != ".txt" && extension != ".cbz")) {
            continue;
        }
        SCOPED_TRACE(item.path().filename().string());
        read_everything(item.path());
    }
}

TEST(BookFilesRobustness, TruncatedAndCorruptedCopies) {
    const auto original = file_bytes(kBooks / "calibre.epub");
    ASSERT_GT(original.size(), 1000u);
    testing::TempFolder temp;
    const auto path = temp / "damaged.epub";
    const auto write = [&](std::string_view bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    // Cuts through the central directory at the end, and through local data elsewhere.
    for (std::size_t keep = original.size(); keep + 4000 > original.size() && keep > 0; keep -= 97) {
        write(std::string_view(original).substr(0, keep));
        read_everything(path);
    }
    // Single bytes overwritten across the central directory and the end record.
    for (std::size_t at = original.size() - 1; at > 0 && at + 3000 > original.size(); at -= 13) {
        auto damaged = original;
        damaged[at] = static_cast<char>(~damaged[at]);
        write(damaged);
        read_everything(path);
    }
}

TEST(BookFilesRobustness, EveryPrefixOfAPackageDocument) {
    const auto archive = ZipArchive::open(kBooks / "pandoc-epub3.epub");
    ASSERT_TRUE(archive);
    const auto opf = archive->read_text("EPUB/content.opf");
    ASSERT_TRUE(opf);
    for (std::size_t length = 0; length <= opf->size(); ++length) {
        const std::string prefix = opf->substr(0, length);  // an exact-size buffer for the sanitizer
        (void)parse_opf_metadata(prefix);
        (void)find_epub_cover(*archive, prefix, "EPUB/content.opf");
    }
}

}  // namespace
}  // namespace lekta
