// The package-document edit and rewrite over any text. Property: the metadata that the
// document itself holds, written back, changes no byte. Then an edit that changes every field
// runs to a document or an error, never a crash.
#include "core/base/unicode.hpp"
#include "core/books/epub.hpp"
#include "core/books/opf_edit.hpp"
#include "core/books/opf_rewrite.hpp"
#include "fuzz_support.hpp"

using namespace lekta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(without_byte_order_marks(fuzz::text_of(data, size)));
    auto scanned = scan_opf(text);
    if (!scanned) return 0;
    auto metadata = parse_opf_metadata(text);
    if (!metadata) return 0;  // the edit refuses it too (write_opf_metadata reads it first)

    if (!trim_white_space(metadata->title).empty()) {
        OpfEdit same = *scanned;
        if (write_opf_metadata(same, *metadata)) {
            const auto written = apply_splices(same);
            fuzz::require(written.has_value(), "unchanged metadata splices");
            fuzz::require(*written == text, "unchanged metadata gives identical bytes");
        }
    }

    Metadata changed = *metadata;
    changed.title = "A new & <title>";
    changed.authors = {"Ada \"Brook\"", "Tomas"};
    changed.language = "pl";
    changed.publisher = "Heron";
    changed.description = "Text\x01 with a control";
    changed.identifiers.push_back("isbn:978-0-306-40615-7");
    changed.tags = {"Coast", "Letters"};
    changed.series = "Tidewater";
    changed.series_index = 2.5;
    changed.published = "1965-08";
    OpfEdit edit = *scanned;
    if (write_opf_metadata(edit, changed)) (void)apply_splices(edit);
    return 0;
}
