#pragma once

// The sync journal as the library reads it: one item per synced book, collection or series
// mark, each holding its fields (a JSON value and the sync-clock stamp of its last change)
// and the names of the fields that other devices do not know yet.
//
// Row form in `sync_items`: `fields` is a JSON object mapping each field name to a
// two-element array [value, stamp]; `dirty` is a JSON array of field names.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/db/sqlite.hpp"
#include "core/sync/field_values.hpp"

namespace lekta {

inline constexpr std::string_view kSyncKindBook = "book";
inline constexpr std::string_view kSyncKindCollection = "collection";
inline constexpr std::string_view kSyncKindSeries = "series";

// Exactly one of the three kinds; items of any other kind are passed over.
bool is_sync_kind(std::string_view kind);

// One field of an item: its value and the sync-clock time (ms) of its last change.
struct SyncField {
    nlohmann::json value;
    std::int64_t stamp = 0;

    bool operator==(const SyncField&) const = default;
};

// Fields ordered by name, byte by byte.
using SyncFields = std::map<std::string, SyncField>;

struct SyncItem {
    SyncFields fields;
    // Field names that other devices do not know yet; a name may stand here without a field.
    std::set<std::string> dirty;
    // In memory only: set by every change, so that only changed items are written back.
    bool changed = false;

    // The field of that name, or null.
    const SyncField* field(std::string_view name) const;

    bool operator==(const SyncItem&) const = default;
};

// (kind, key), ordered by kind and then key, byte by byte, as SQLite's BINARY collation does.
using SyncItemKey = std::pair<std::string, std::string>;

struct SyncStore {
    std::optional<std::filesystem::path> folder;
    std::map<SyncItemKey, SyncItem> items;
};

// Reads a `fields` text: an object whose every member is [any value, signed 64-bit stamp].
CoreResult<SyncFields> parse_sync_fields(std::string_view text);
// Reads a `dirty` text: an array of strings (a repeated name counts once).
CoreResult<std::set<std::string>> parse_sync_dirty(std::string_view text);
// The fields and dirty names of a sync_items row read by a statement whose columns 2 and 3
// are `fields` and `dirty`.
CoreResult<std::pair<SyncFields, std::set<std::string>>> read_sync_row_state(Statement& statement);

// Every row of `sync_items` whose kind is "book", "collection" or "series" (other kinds are
// skipped). Db for a statement or column failure, Json for a row that is not of its form.
CoreResult<SyncStore> load_sync_items(Database& db, const std::optional<std::filesystem::path>& folder);

const SyncItem* find_sync_item(const SyncStore& store, std::string_view kind, std::string_view key);

// Follows "into" from item to item (at most 32 steps) and gives the key reached; a key without
// an item, or an item without a text "into", ends the walk.
std::string resolve_merged_key(const SyncStore& store, std::string_view kind, std::string_view key);

// The item under (kind, key) for change; an empty one (no fields, nothing dirty, unchanged) is
// inserted when there is none. Such an item is only written once it gets a field.
SyncItem& ensure_sync_item(SyncStore& store, std::string_view kind, std::string_view key);

// Sets one field: the stamp becomes the given one, or the old stamp plus 1 when that is larger;
// the name joins `dirty` and the item is marked changed, whether or not the value differs.
void set_item_field(SyncItem& item, std::string_view name, nlohmann::json value, std::int64_t stamp);

// A copy of the field's value, or null when the item has no such field.
nlohmann::json item_field_value(const SyncItem& item, std::string_view name);

// True when the item has the field and its value is true.
bool item_field_is_true(const SyncItem& item, std::string_view name);

// False when the item was merged ("into" is a text) or deleted ("deleted" is true).
bool item_is_live(const SyncItem& item);

// The row texts of an item: `fields` as {"name":[value,stamp],...} and `dirty` as ["name",...],
// compact, names in byte order.
std::string sync_fields_text(const SyncFields& fields);
std::string sync_dirty_text(const std::set<std::string>& dirty);

// Writes every changed item, in store order, with one upsert; the first failure ends it. The
// changed marks stay as they are.
CoreResult<void> save_sync_item(const SyncStore& store, Database& db);

}  // namespace lekta
