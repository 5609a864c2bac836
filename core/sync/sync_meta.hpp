#pragma once

// The sync settings of this library, one text per name in `sync_meta`:
//   account  the account this library syncs with      library  the account's library it joined
//   cursor   the server's cursor after the last exchange, a decimal integer text
//   keep     "yes" when every book is kept on this device
//   off      "yes" when sync is switched off on this device
// A boolean setting is true only when its text is exactly "yes".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/sqlite.hpp"

namespace lekta {

struct SyncMeta {
    std::optional<std::string> account;
    std::optional<std::string> library;
    bool off = false;
    // 0 when absent or not a decimal integer.
    std::int64_t cursor = 0;

    bool operator==(const SyncMeta&) const = default;
};

// The text stored under the name, none without a row.
CoreResult<std::optional<std::string>> read_sync_meta(Database& db, std::string_view name);

// Whether "keep" is exactly "yes".
CoreResult<bool> read_keep_all_books(Database& db);

// An optional "+" or "-" and decimal digits that fit a signed 64-bit number; anything else
// (the empty text, a sign alone, a letter, a value out of range) gives 0.
std::int64_t parse_sync_cursor(std::string_view text);

// Reads "account", "library", "off" and "cursor" in that order; the first failing read is the
// result.
CoreResult<SyncMeta> load_sync_meta(Database& db);

// Writes one setting, replacing its old text.
CoreResult<void> store_sync_meta(Database& db, std::string_view name, std::string_view value);
CoreResult<void> store_sync_account(Database& db, std::string_view account);
CoreResult<void> store_sync_library(Database& db, std::string_view library);
// The cursor as its decimal text, "-" before a negative number.
CoreResult<void> store_sync_cursor(Database& db, std::int64_t cursor);

}  // namespace lekta
