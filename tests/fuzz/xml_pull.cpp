// The XML pull reader and the package-document readers over any text: events whose offsets lie
// inside the text and follow each other, attributes and references read or refused, never a
// crash; the package readers answer a value or an error.
#include "core/base/unicode.hpp"
#include "core/books/epub.hpp"
#include "core/books/format.hpp"
#include "core/books/opf_edit.hpp"
#include "core/books/xml_pull.hpp"
#include "fuzz_support.hpp"

using namespace lekta;

namespace {

// True when part is a view into whole itself, not a copy with equal text: the addresses are
// compared, not the characters. An empty part passes first, since an event without a name or
// content may hold a view that points nowhere.
bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text_of(data, size);
    xml::Reader reader(text);
    // The first event must start at 0 and each later one where the last ended: "<a>x</a>" would
    // give 0-3, 3-4 and 4-8.
    std::size_t previous_end = 0;
    while (true) {
        const auto next = reader.next();
        if (!next) {
            fuzz::require(is_valid_utf8(next.error().message), "fault messages are UTF-8");
            fuzz::require(!reader.next(), "a fault is given again");
            // Leaves the loop, not the function, so the package readers below also get texts that
            // the pull reader refuses.
            break;
        }
        // The outer value tells a fault, the inner one the end of the text.
        if (!*next) break;
        const auto& event = **next;
        fuzz::require(event.start == previous_end, "events follow each other without gaps");
        // An event is at least one byte long, so previous_end grows each round and the loop ends.
        fuzz::require(event.start < event.end && event.end <= text.size(), "events lie inside the text");
        fuzz::require(inside(event.name, text) && inside(event.content, text), "views lie inside the text");
        previous_end = event.end;
        if (event.is_tag_open()) {
            const auto attributes = xml::read_attributes(event);
            fuzz::require(attributes.size() <= xml::kMaxAttributes + 1, "attributes are capped");
            for (const auto& attribute : attributes) {
                if (!attribute) {
                    fuzz::require(is_valid_utf8(attribute.error().message), "attribute faults are UTF-8");
                    // One faulty attribute does not end the check of those after it.
                    continue;
                }
                fuzz::require(inside(attribute->raw_value, event.content), "values lie inside their tag");
                (void)xml::decode_references(attribute->raw_value);
            }
        } else if (event.kind == xml::EventKind::Text) {
            if (auto decoded = xml::decode_references(event.content)) {
                // "&amp;" shrinks from 5 bytes to 1. The bound leaves room for growth: 10 bytes
                // may decode to 40 at the most, and empty content only to empty text.
                fuzz::require(decoded->size() <= event.content.size() * 4, "references never grow text much");
            }
        }
    }
    (void)parse_opf_metadata(text);
    (void)scan_opf(std::string(text));
    (void)encryption_is_drm(text);
    return 0;
}
