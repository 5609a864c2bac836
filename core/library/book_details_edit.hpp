#pragma once

// Whole-book edits from the details view: the metadata replaced together with the star, the
// reading status and the rating; and the reading status alone.

#include <cstdint>
#include <optional>

#include "core/base/error.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"

namespace lekta {

struct BookDetails {
    Metadata metadata;
    bool starred = false;
    BookStatus status = BookStatus::none;
    std::optional<std::uint8_t> rating;
};

// Normalises and checks the metadata and the rating first, then looks the book up (so invalid
// details for a missing book report the invalid value), and stores everything in one UPDATE.
// Gives the book as loaded with the sent values.
CoreResult<Book> update_book_details(Library& library, std::int64_t id, BookDetails details);

// Stores the status text; NotFound "book {id}" when no row changed.
CoreResult<void> set_book_status(Library& library, std::int64_t id, BookStatus status);

}  // namespace lekta
