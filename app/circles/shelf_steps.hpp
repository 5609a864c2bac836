#pragma once

// The blocking steps of the shelf and loan commands: a circle's shared shelf and the covers
// on it, sharing, borrowing, lending, ending loans and keeping a borrowed book's reading place,
// each one request to the account server through the relay.

#include <string>
#include <vector>

#include "app/account/account_access.hpp"
#include "app/circles/relay.hpp"
#include "core/base/json_reader.hpp"

namespace lekta::app {

// The shelf answer, as the server gave it.
RelayResult circle_shelf_blocking(const AccountAccess& access, const std::string& circle);
// The raw bytes of a cover on the shelf, at most kCoverByteLimit. `sha` is checked first.
RelayResult shelf_cover_blocking(const AccountAccess& access, const std::string& circle,
                                 const std::string& owner, const std::string& sha);
// Shares the user's books (uuids) with the circle, or stops sharing them.
RelayResult share_books_blocking(const AccountAccess& access, const std::string& circle,
                                 const std::vector<std::string>& books, bool share);
// The borrow answer, as the server gave it. Only `circle` goes into the path.
RelayResult borrow_book_blocking(const AccountAccess& access, const std::string& circle,
                                 const std::string& owner, const std::string& book);
RelayResult lend_book_blocking(const AccountAccess& access, const std::string& loan);
RelayResult end_loan_blocking(const AccountAccess& access, const std::string& loan);
// The loans answer, as the server gave it.
RelayResult loans_blocking(const AccountAccess& access);
// Keeps any JSON value as the loan's reading place.
RelayResult save_loan_place_blocking(const AccountAccess& access, const std::string& loan,
                                     const JsonValue& place);

}  // namespace lekta::app
