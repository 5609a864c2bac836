#pragma once

// Edits of a book's metadata and single columns. Every metadata change passes through
// normalize_metadata before it is stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/library.hpp"
#include "core/db/metadata_rules.hpp"
#include "core/db/records.hpp"

namespace lekta {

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
