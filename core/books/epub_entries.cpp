/*
 * Serves a reader from the packed EPUB: read_epub_package gathers the package document and a table
 * of file sizes, and BookEntry fetches single entries later. Each call to read_epub_package or
 * BookEntry::find opens the archive anew, and a BookEntry then keeps its own open. Size limits are
 * applied to the declared sizes in find, before anything is decompressed, and read then holds the
 * content to that declaration.
 */
#include "core/books/epub_entries.hpp"

#include "core/books/epub.hpp"
#include "core/base/unicode.hpp"
#include "core/books/zip.hpp"

#include <array>
#include <utility>

namespace lekta {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

CoreResult<OpenedBook> read_epub_package(const std::filesystem::path& path, std::int64_t file_id) {
    const auto archive = ZipArchive::open(path);
    if (!archive) return std::unexpected(archive.error());
    auto opf_path = read_opf_path(*archive);
    if (!opf_path) return std::unexpected(std::move(opf_path.error()));
    auto opf = archive->read_text(*opf_path);
    if (!opf) return std::unexpected(std::move(opf.error()));

    OpenedBook book;
    for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
        // Headers are checked before folders and links are skipped, so damage to one of those also
        // fails the opening.
        if (auto checked = archive->check_local_header(i); !checked) return std::unexpected(std::move(checked.error()));
        auto entry = archive->entry(i);
        if (!entry) return std::unexpected(std::move(entry.error()));
        if (entry->is_folder || entry->is_symlink) continue;
        // emplace keeps the first size when two entries share a name.
        book.sizes.emplace(std::move(entry->name), entry->size);
    }
    std::string_view text = *opf;
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    book.file_id = file_id;
    book.opf_path = std::move(*opf_path);
    book.opf = std::string(text);
    return book;
}

CoreResult<BookEntry> BookEntry::find(const std::filesystem::path& path, std::string_view entry_path,
                                      std::uint64_t max_bytes) {
    auto archive = ZipArchive::open(path);
    if (!archive) return std::unexpected(std::move(archive.error()));
    const auto index = archive->find(entry_path);
    if (!index) return std::unexpected(CoreError::zip(std::string(kEntryNotFound)));
    const auto entry = archive->entry(*index);
    if (!entry) return std::unexpected(entry.error());
    // An entry of exactly max_bytes is still accepted.
    if (entry->size > max_bytes) {
        return std::unexpected(CoreError::invalid(std::string(entry_path) + " is too large to show"));
    }
    // Dividing the size avoids the overflow that multiplying compressed_size could cause, and
    // copes with a compressed size of zero. For 2 MiB, 2097152 / 100 is 20971, so 20970 compressed
    // bytes are refused and 20971 pass. Entries up to 1 MiB skip the test.
    if (entry->size > kDenseFromBytes && entry->size / kMaxPackingRatio > entry->compressed_size) {
        return std::unexpected(CoreError::invalid(std::string(entry_path) + " is compressed too densely to show"));
    }
    return BookEntry(std::move(*archive), *index, entry->size);
}

CoreResult<std::string> BookEntry::read() const {
    // One byte more than declared is asked for, so the end of the entry (and with it the
    // checksum) is reached, and content past the declared size is refused.
    return archive_.read(index_, size_ + 1);
}

CoreResult<std::string> read_book_entry(const std::filesystem::path& path, std::string_view entry_path,
                                        std::uint64_t max_bytes) {
    auto entry = BookEntry::find(path, entry_path, max_bytes);
    if (!entry) return std::unexpected(std::move(entry.error()));
    return entry->read();
}

std::optional<std::string_view> media_type_for_path(std::string_view path) {
    // The array's length is written out, so adding a type means raising it as well. The returned
    // views refer to literals and outlive the call.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
        {"css", "text/css"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
        {"webp", "image/webp"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
    }};
    // The last dot of the whole path counts, even one in a folder name: "a.b/page" yields the
    // extension "b/page", which matches nothing. "fonts/A.WOFF2" yields font/woff2, and a path
    // ending in a dot has no type.
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == path.size()) return std::nullopt;
    const auto extension = path.substr(dot + 1);
    for (const auto& [known, type] : kTypes) {
        if (ascii_equal_ignore_case(extension, known)) return type;
    }
    return std::nullopt;
}

}  // namespace lekta
