// The quick metadata reader against the full one (differential): whatever the quick one
// accepts, the full one reads the same; the facet reader takes the same texts and facets.
#include "core/db/records.hpp"
#include "core/library/metadata_fast_read.hpp"
#include "fuzz_support.hpp"

using namespace lekta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text_of(data, size);
    const auto quick = read_metadata_fast(text);
    FacetTexts facets;
    const bool facets_read = read_facet_texts_fast(text, facets);
    fuzz::require(facets_read == quick.has_value(), "the facet reader takes what the quick one does");
    if (!quick) return 0;
    fuzz::require(std::vector<std::string>(facets.authors.begin(), facets.authors.end()) == quick->authors &&
                      std::vector<std::string>(facets.tags.begin(), facets.tags.end()) == quick->tags &&
                      facets.series.has_value() == quick->series.has_value() &&
                      (!facets.series || *facets.series == *quick->series),
                  "the facet reader reads the facets the quick one does");
    const auto full = parse_metadata_json(text);
    fuzz::require(full.has_value(), "the full reader accepts what the quick one does");
    fuzz::require(*full == *quick, "both readers read the same metadata");
    return 0;
}
