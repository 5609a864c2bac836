#pragma once

// Settings of the journal that start it over: after the account's library was deleted, and
// when the library is to be joined anew to the account that is signed in.

#include <filesystem>
#include <optional>

#include "core/base/error.hpp"
#include "core/db/sqlite.hpp"

namespace lekta {

// The account no longer holds anything of this library: every item loses its "u:" fields and
// becomes dirty in all its other fields, and the cursor and the account's library are
// forgotten (the account stays), so the next exchange pushes everything again. One
// transaction of its own; nothing changes on a failure.
CoreResult<void> reset_store_for_new_library(Database& db, const std::optional<std::filesystem::path>& folder);

// Empties the journal and every sync setting ("BEGIN; DELETE FROM sync_items; DELETE FROM
// sync_meta; COMMIT;"). A statement that fails after the BEGIN rolls the batch back, so no
// transaction stays open on the connection.
CoreResult<void> clear_sync_store(Database& db);

}  // namespace lekta
