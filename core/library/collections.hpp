#pragma once

// The user's collections with their books, and the marks on whole series.

#include <vector>

#include "core/base/error.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"

namespace lekta {

// Collections in ascending name key (ties by id), each with its book ids ascending.
CoreResult<std::vector<Collection>> load_collections(Library& library);

// Series marks by name, ASCII letters compared case-insensitively.
CoreResult<std::vector<SeriesMark>> load_series_marks(Library& library);

}  // namespace lekta
