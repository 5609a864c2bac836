// The quick metadata reader against the full one (differential): whatever the quick one
// accepts, the full one reads the same.
#include "core/db/records.hpp"
#include "core/library/metadata_fast_read.hpp"
#include "fuzz_support.hpp"

using namespace lekta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text_of(data, size);
    const auto quick = read_metadata_fast(text);
    if (!quick) return 0;
    const auto full = parse_metadata_json(text);
    fuzz::require(full.has_value(), "the full reader accepts what the quick one does");
    fuzz::require(*full == *quick, "both readers read the same metadata");
    return 0;
}
