// The book: scheme's path decoder from any address path: an id, an inner path and a media type,
// or the text of the 404 answer; the decoded path is always UTF-8.
#include "app/commands/book_path.hpp"
#include "core/base/unicode.hpp"
#include "core/books/epub_entries.hpp"
#include "fuzz_support.hpp"

using namespace lekta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text_of(data, size);
    fuzz::require(is_valid_utf8(app::decode_book_path(text)), "decoded paths are UTF-8");
    const auto path = app::read_book_path(text);
    if (!path) {
        fuzz::require(is_valid_utf8(path.error()), "404 texts are UTF-8");
        return 0;
    }
    fuzz::require(is_valid_utf8(path->inner), "inner paths are UTF-8");
    fuzz::require(media_type_for_path(path->inner) == path->media_type, "the media type is the inner path's");
    return 0;
}
