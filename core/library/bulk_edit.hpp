#pragma once

// One edit applied to many books in one transaction: star, reading status, tags added and
// removed, one collection joined and one left. Either every listed book gets it or none.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"

namespace lekta {

struct BulkEdit {
    std::optional<bool> starred;
    std::optional<BookStatus> status;
    std::vector<std::string> add_tags;
    std::vector<std::string> remove_tags;
    std::optional<std::int64_t> add_to_collection;
    std::optional<std::int64_t> remove_from_collection;

    bool operator==(const BulkEdit&) const = default;
};

// Applies the edit to the books in the given order. The collections are tested first (the
// added one, then the removed one), then each book: NotFound "collection {id}" / "book {id}",
// and everything is rolled back on any failure.
CoreResult<void> edit_books(Library& library, std::span<const std::int64_t> ids, const BulkEdit& edit);

// A book's tags after the edit's removals (by key: trimmed, fully lower-cased) and additions,
// cleaned of empty entries and repeats.
std::vector<std::string> edited_tags(const std::vector<std::string>& tags, const std::vector<std::string>& removal_keys,
                                     const std::vector<std::string>& add_tags);

}  // namespace lekta
