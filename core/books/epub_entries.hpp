#pragma once

// What the page's reader gets of an EPUB without unpacking it: the package document with
// the sizes of all files when a book is opened, then single entries by their path.

#include "core/base/error.hpp"
#include "core/books/zip.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lekta {

struct OpenedBook {
    std::int64_t file_id = 0;   // as the caller passed it (negative for a borrowed book)
    std::string opf_path;       // as the container names it
    std::string opf;            // the package document, without leading U+FEFF
    // Every file entry by its raw name, with its uncompressed size; no folders or links.
    std::map<std::string, std::uint64_t> sizes;
};

// Opens the EPUB for the reader. Io, Zip (also for any entry whose local header is
// damaged), Xml or Invalid.
CoreResult<OpenedBook> read_epub_package(const std::filesystem::path& path, std::int64_t file_id);

// The caps of the reader's reads: documents (chapters, the table of contents) through
// read_book_file, and the resources that the book: scheme serves (style sheets, images,
// fonts), which are never that large in a real book.
inline constexpr std::uint64_t kMaxDocumentBytes = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxResourceBytes = 16ull * 1024 * 1024;

// An entry larger than kDenseFromBytes whose declared size is more than kMaxPackingRatio
// times its compressed size is refused as a bomb: no real book content packs that tightly
// (DEFLATE reaches about 1000 to 1 only on runs of one byte).
inline constexpr std::uint64_t kDenseFromBytes = 1024 * 1024;
inline constexpr std::uint64_t kMaxPackingRatio = 100;

// One entry of an EPUB found for the reader and checked, not yet read: the archive stays
// open, so reading it later reads the same file.
class BookEntry {
public:
    // Zip "specified file not found in archive" when missing (the name is matched exactly,
    // nothing normalised); Invalid "{} is too large to show" when its declared size is above
    // max_bytes, "{} is compressed too densely to show" for a bomb; Io or Zip when the file
    // is no readable archive.
    static CoreResult<BookEntry> find(const std::filesystem::path& path, std::string_view entry_path,
                                      std::uint64_t max_bytes);

    // The declared size: the most that read() holds in memory.
    std::uint64_t size() const { return size_; }

    // The decompressed content. Io when a read or its checksum fails, or when the content
    // runs past the declared size.
    CoreResult<std::string> read() const;

private:
    BookEntry(ZipArchive archive, std::uint64_t index, std::uint64_t size)
        : archive_(std::move(archive)), index_(index), size_(size) {}

    ZipArchive archive_;
    std::uint64_t index_;
    std::uint64_t size_;
};

// BookEntry::find and read in one step.
CoreResult<std::string> read_book_entry(const std::filesystem::path& path, std::string_view entry_path,
                                        std::uint64_t max_bytes = kMaxDocumentBytes);

// The media type the book: scheme serves an entry with, by the extension of the whole
// path (ASCII case ignored): style sheets, images and fonts only.
std::optional<std::string_view> media_type_for_path(std::string_view path);

}  // namespace lekta
