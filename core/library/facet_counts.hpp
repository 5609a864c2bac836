#pragma once

// How many books name each author, series and tag. Counted from the kept listing while it
// holds; otherwise from the stored metadata texts alone, without building the books.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/base/error.hpp"
#include "core/db/library.hpp"

namespace lekta {

// Names sorted by their bytes, each with its number of occurrences.
using FacetTally = std::map<std::string, std::uint32_t, std::less<>>;

struct FacetCounts {
    FacetTally authors;
    FacetTally series;
    FacetTally tags;

    bool operator==(const FacetCounts&) const = default;
};

// Errors as the whole-library listing gives them for the metadata texts: Db for a failed read,
// Json for the first text (in id order) that does not read.
CoreResult<FacetCounts> count_facets(Library& library);

}  // namespace lekta
