#pragma once

// The one normalisation every metadata change passes through: it tidies texts and lists and
// refuses what cannot be stored, with messages that the page shows as they are.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/records.hpp"

namespace lekta {

inline constexpr std::string_view kEmptyTitleText = "Title cannot be empty";
inline constexpr std::string_view kSeriesPositionText = "Series position must be a finite, non-negative number";
inline constexpr std::string_view kPublishedText = "Publication date must look like 1965, 1965-08 or 1965-08-01";
inline constexpr std::string_view kRatingText = "Rating must be between 1 and 5";

// Trims texts (an empty one becomes none), cleans authors and tags, checks the series position
// and the publication date. The first failure is an Invalid error; the fields handled before it
// stay changed.
CoreResult<void> normalize_metadata(Metadata& metadata);

// Trimmed entries without empty ones and without repeats under full Unicode lower-casing;
// the first appearance wins, in its own spelling.
std::vector<std::string> clean_name_list(const std::vector<std::string>& names);

}  // namespace lekta
