#pragma once

// download_book {id}: the book's ready account-only files fetched into the library, then the
// book as it stands afterwards.

#include <cstdint>
#include <expected>
#include <string>

#include "app/account/account_access.hpp"
#include "app/dispatch/command_table.hpp"
#include "core/db/records.hpp"

namespace lekta::app {

// The download step: under the access's stored session (none: the logged-out text, and the
// book is not looked up), every ready account-only file of the book fetched and stored. The
// library is locked only between requests.
std::expected<void, std::string> download_book_blocking(const SharedLibrary& library, const AccountAccess& access,
                                                        std::int64_t id);

// The lookup step: the book read under the library lock (waking the sync task when the
// database changed meanwhile); "book {id} not found" when it is gone.
std::expected<Book, std::string> download_book_lookup_blocking(AppState& state, Sync* sync, std::int64_t id);

// The command body: the download step, then, when it succeeded, the lookup step; the book as
// its JSON record.
CommandReply download_book(const CommandContext& context);

}  // namespace lekta::app
