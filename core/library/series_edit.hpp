#pragma once

// A book's series and position, and the marks (star and reading plan) on whole series.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"

namespace lekta {

inline constexpr std::string_view kEmptySeriesNameText = "Series name cannot be empty";

// Sets or clears the book's series and position, leaving the rest of its metadata; the whole
// metadata is normalised again. A missing book is reported before any validation. Gives the
// book as loaded, with the new metadata.
CoreResult<Book> set_series(Library& library, std::int64_t id, std::optional<std::string> series,
                            std::optional<double> position);

// Sets the star, the plan or both of a series' mark; absent values keep the stored ones. A
// stored mark whose name matches with ASCII letters compared without case keeps its spelling
// (an exact match preferred). Gives the mark as written.
CoreResult<SeriesMark> mark_series(Library& library, std::string_view name, std::optional<bool> starred,
                                   std::optional<BookStatus> status);

}  // namespace lekta
