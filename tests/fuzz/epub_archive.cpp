// ZIP reading, EPUB package reading and entry listing over any file: every reader answers a
// value or an error, never a crash or a read past a cap; the reader's entry reads stay within
// their cap and the declared size.
#include "core/books/epub.hpp"
#include "core/books/epub_entries.hpp"
#include "core/books/zip.hpp"
#include "fuzz_support.hpp"

using namespace lekta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryFile file(fuzz::text_of(data, size));
    const auto path = file.path();
    (void)read_epub_metadata(path);
    if (auto opened = read_epub_package(path, 7)) {
        fuzz::require(opened->file_id == 7, "the file id is the one given");
        for (const auto& [name, bytes] : opened->sizes) {
            if (auto entry = BookEntry::find(path, name, kMaxResourceBytes)) {
                fuzz::require(entry->size() <= kMaxResourceBytes, "a found entry is under its cap");
                if (auto read = entry->read()) fuzz::require(read->size() <= entry->size(), "reads hold no more than declared");
            }
        }
    }
    auto archive = ZipArchive::open(path);
    if (!archive) return 0;
    if (auto opf_path = read_opf_path(*archive)) {
        if (auto opf = archive->read_text(*opf_path)) {
            (void)parse_opf_metadata(*opf);
            (void)find_epub_cover(*archive, *opf, *opf_path);
        }
    }
    const auto count = std::min<std::uint64_t>(archive->entry_count(), 64);
    for (std::uint64_t i = 0; i < count; ++i) {
        (void)archive->check_local_header(i);
        const auto entry = archive->entry(i);
        if (!entry) continue;
        if (auto bytes = archive->read(i, 4096)) fuzz::require(bytes->size() <= 4096, "reads stop at their cap");
        if (auto bytes = read_book_entry(path, entry->name)) {
            // Of several entries with one name, the first is the one read.
            const auto first = archive->entry(*archive->find(entry->name));
            fuzz::require(first && bytes->size() <= kMaxDocumentBytes && bytes->size() <= first->size,
                          "entry reads are capped");
        }
    }
    return 0;
}
