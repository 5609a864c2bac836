/*
 * Reads and writes the sync settings as texts, one row per name. Loading and storing go through
 * read_sync_meta and store_sync_meta, and the typed functions add only the conversion of booleans
 * and the cursor. Each call runs its own statements and opens no transaction, so settings that
 * must change together need one from the caller.
 */
#include "core/sync/sync_meta.hpp"

#include <charconv>

namespace lekta {

CoreResult<std::optional<std::string>> read_sync_meta(Database& db, std::string_view name) {
    auto statement = db.prepare("SELECT value FROM sync_meta WHERE name = ?1");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind(1, name); !bound) return std::unexpected(std::move(bound.error()));
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    // No row gives none, which stays distinct from a row holding an empty text.
    if (!*row) return std::optional<std::string>();
    auto value = statement->column_text(0);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<std::string>(std::move(*value));
}

CoreResult<bool> read_keep_all_books(Database& db) {
    auto keep = read_sync_meta(db, "keep");
    if (!keep) return std::unexpected(std::move(keep.error()));
    // A missing setting compares unequal to any text, so it counts as false.
    return *keep == "yes";
}

std::int64_t parse_sync_cursor(std::string_view text) {
    // from_chars takes a "-" but not a "+"; a "+" must still be followed by digits.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this test "+-7" would be read as -7 once the "+" is gone.
        if (text.starts_with('-') || text.starts_with('+')) return 0;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that is not a digit, so "12a" leaves end short of the
    // text and gives 0 instead of 12. A number too large for 64 bits sets the error and also gives
    // 0.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

CoreResult<SyncMeta> load_sync_meta(Database& db) {
    SyncMeta meta;
    auto account = read_sync_meta(db, "account");
    if (!account) return std::unexpected(std::move(account.error()));
    meta.account = std::move(*account);
    auto library = read_sync_meta(db, "library");
    if (!library) return std::unexpected(std::move(library.error()));
    meta.library = std::move(*library);
    auto off = read_sync_meta(db, "off");
    if (!off) return std::unexpected(std::move(off.error()));
    meta.off = *off == "yes";
    auto cursor = read_sync_meta(db, "cursor");
    if (!cursor) return std::unexpected(std::move(cursor.error()));
    // A missing cursor and an unreadable one both become 0, so a caller cannot tell them from a
    // stored "0".
    meta.cursor = *cursor ? parse_sync_cursor(**cursor) : 0;
    return meta;
}

CoreResult<void> store_sync_meta(Database& db, std::string_view name, std::string_view value) {
    auto stored = db.execute("INSERT OR REPLACE INTO sync_meta (name, value) VALUES (?1, ?2)", name, value);
    if (!stored) return std::unexpected(std::move(stored.error()));
    return {};
}

CoreResult<void> store_sync_account(Database& db, std::string_view account) {
    return store_sync_meta(db, "account", account);
}

CoreResult<void> store_sync_library(Database& db, std::string_view library) {
    return store_sync_meta(db, "library", library);
}

CoreResult<void> store_sync_cursor(Database& db, std::int64_t cursor) {
    // Written in the form parse_sync_cursor reads, so each 64-bit value, negative ones too, comes
    // back unchanged.
    return store_sync_meta(db, "cursor", std::to_string(cursor));
}

}  // namespace lekta
