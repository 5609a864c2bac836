#pragma once

// Taking books out of the library into the list of removed books, and bringing them back
// from it: all the books of one call or none.

#include <cstdint>
#include <span>
#include <string>

#include "core/base/error.hpp"
#include "core/db/library.hpp"

namespace lekta {

inline constexpr std::string_view kAlreadyBackText = "This book is already back";
inline constexpr std::string_view kCannotBringBackText =
    "This book can no longer be brought back, or it has been added again";

// Moves every book to the removed list in one transaction; NotFound "book {id}" for the first
// id that names no book (an id named twice included), and then nothing is removed.
CoreResult<void> remove_books(Library& library, std::span<const std::int64_t> ids);

// Brings the books back in one transaction. Every uuid must be in the list of removed books
// at `now` (the sync clock, ms); the first that is not fails the call before any change. A
// book removed here gets its row, kept files, cover and collection links back; a book deleted
// through the account is built again from its journal record, which is stamped as no longer
// deleted. A uuid named twice is brought back once.
CoreResult<void> restore_books(Library& library, std::span<const std::string> uuids, std::int64_t now);

}  // namespace lekta
