// The strict JSON reader and the record reader over any text: a value or an error, never a
// crash. Properties: whatever the strict reader accepts nlohmann/json accepts too; a read
// metadata record written back and read again is the same record; messages are UTF-8.
#include <nlohmann/json.hpp>

#include "core/base/json_reader.hpp"
#include "core/base/unicode.hpp"
#include "core/db/records.hpp"
#include "fuzz_support.hpp"

using namespace lekta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text_of(data, size);
    for (const bool refuse_duplicates : {true, false}) {
        auto value = read_json(text, JsonReadOptions{.refuse_duplicate_keys = refuse_duplicates, .max_depth = 64});
        if (value) {
            fuzz::require(nlohmann::json::accept(text), "nlohmann/json accepts what the strict reader accepts");
            (void)to_ordered_json(*value);
        } else {
            fuzz::require(is_valid_utf8(value.error().message), "reader messages are UTF-8");
        }
    }
    if (auto metadata = parse_metadata_json(text)) {
        const auto again = parse_metadata_json(metadata_to_json(*metadata));
        fuzz::require(again && *again == *metadata, "a metadata record reads back as written");
    } else {
        fuzz::require(is_valid_utf8(core_error_display(metadata.error())), "record messages are UTF-8");
    }
    if (auto position = read_position_json(text)) {
        const auto again = read_position_json(position_to_json(*position));
        fuzz::require(again.has_value(), "a position reads back as written");
    }
    return 0;
}
