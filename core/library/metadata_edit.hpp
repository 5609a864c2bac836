#pragma once

// Edits of a book's metadata and single columns. Every metadata change passes through one
// normalisation that tidies texts and lists and refuses what cannot be stored, with messages
// that the page shows as they are.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/library.hpp"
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

// Applies the patch to the stored metadata, normalises and stores it; gives the book as loaded
// before the change with the new metadata. NotFound "book {id}" for a missing book.
CoreResult<Book> save_metadata(Library& library, std::int64_t id, const MetadataPatch& patch);

// Stores a rating from 1 to 5, or clears it when none is given.
CoreResult<void> save_rating(Library& library, std::int64_t id, std::optional<std::uint8_t> rating);

// The single columns that the book commands write directly.
enum class BookColumn { starred, position };
using BookColumnValue = std::variant<SqlNull, std::int64_t, std::string>;

CoreResult<void> update_book_field(Library& library, std::int64_t id, BookColumn column, const BookColumnValue& value);

}  // namespace lekta
