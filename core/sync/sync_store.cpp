/*
 * Turns rows of `sync_items` into an in-memory map, lets callers change items there and writes the
 * changed ones back. Loading checks both JSON texts of a row strictly, so one malformed row of a
 * known kind fails the whole load. set_item_field keeps a field's stamp, the dirty names and the
 * changed mark in step, and save_sync_item goes by that mark alone. Neither loading nor saving
 * opens a transaction, so a caller that needs load, change and save as one unit opens it around
 * all three, as record_uploaded_file does.
 */
#include "core/sync/sync_store.hpp"

#include <algorithm>
#include <limits>

#include "core/base/json_reader.hpp"
#include "core/base/json_writer.hpp"
#include "core/sync/field_names.hpp"

namespace lekta {

namespace {

// Bounds the walk in resolve_merged_key; without it, two items merged into each other would keep
// it going for ever.
constexpr int kMaxMergeSteps = 32;

}  // namespace

bool is_sync_kind(std::string_view kind) {
    return kind == kSyncKindBook || kind == kSyncKindCollection || kind == kSyncKindSeries;
}

const SyncField* SyncItem::field(std::string_view name) const {
    const auto found = fields.find(std::string(name));
    return found == fields.end() ? nullptr : &found->second;
}

CoreResult<SyncFields> parse_sync_fields(std::string_view text) {
    // A repeated member keeps its last value, as the usual reading of a JSON map does.
    auto value = read_json_tree(text, {.refuse_duplicate_keys = false});
    if (!value) return std::unexpected(to_core_error(value.error()));
    if (!value->is_object()) {
        return std::unexpected(CoreError::json("invalid type: " + std::string(value->type_name()) +
                                               ", expected a map of sync fields"));
    }
    SyncFields fields;
    for (auto member = value->begin(); member != value->end(); ++member) {
        const std::string& name = member.key();
        nlohmann::json& pair = member.value();
        if (!pair.is_array() || pair.size() != 2) {
            return std::unexpected(CoreError::json("field `" + name + "` is not a [value, stamp] pair"));
        }
        const nlohmann::json& stamp = pair[1];
        // is_number_integer holds for signed and unsigned numbers alike, so an unsigned one also
        // needs the upper bound: 9223372036854775807 passes, while 9223372036854775808 is refused
        // instead of turning negative in the get below. A floating-point stamp is refused even
        // when it is whole.
        const bool fits = stamp.is_number_integer() &&
                          (!stamp.is_number_unsigned() ||
                           stamp.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
        if (!fits) {
            return std::unexpected(CoreError::json("invalid stamp of field `" + name + "`: " + std::string(stamp.type_name()) +
                                                   ", expected a signed 64-bit integer"));
        }
        // nlohmann::json objects iterate in the same byte order as SyncFields, so each name
        // belongs at the end and the hint spares a search. Moving pair[0] out leaves `stamp`
        // intact, as that refers to pair[1].
        fields.emplace_hint(fields.end(), name, SyncField{std::move(pair[0]), stamp.get<std::int64_t>()});
    }
    return fields;
}

CoreResult<std::set<std::string>> parse_sync_dirty(std::string_view text) {
    auto value = read_json_tree(text);
    if (!value) return std::unexpected(to_core_error(value.error()));
    if (!value->is_array()) {
        return std::unexpected(CoreError::json("invalid type: " + std::string(value->type_name()) +
                                               ", expected a list of field names"));
    }
    std::set<std::string> names;
    for (auto& element : *value) {
        if (!element.is_string()) {
            return std::unexpected(CoreError::json("invalid type: " + std::string(element.type_name()) +
                                                   ", expected a field name"));
        }
        // Takes the string out of the tree instead of copying it; the tree is dropped on return.
        names.insert(std::move(element.get_ref<std::string&>()));
    }
    return names;
}

// The statement must stand on a row. Fields are read and parsed before dirty, so when both texts
// are malformed the error is the one about the fields.
CoreResult<std::pair<SyncFields, std::set<std::string>>> read_sync_row_state(Statement& statement) {
    auto fields_text = statement.column_text(2);
    if (!fields_text) return std::unexpected(std::move(fields_text.error()));
    auto fields = parse_sync_fields(*fields_text);
    if (!fields) return std::unexpected(std::move(fields.error()));
    auto dirty_text = statement.column_text(3);
    if (!dirty_text) return std::unexpected(std::move(dirty_text.error()));
    auto dirty = parse_sync_dirty(*dirty_text);
    if (!dirty) return std::unexpected(std::move(dirty.error()));
    return std::pair{std::move(*fields), std::move(*dirty)};
}

CoreResult<SyncStore> load_sync_items(Database& db, const std::optional<std::filesystem::path>& folder) {
    auto statement = db.prepare("SELECT kind, key, fields, dirty FROM sync_items");
    if (!statement) return std::unexpected(std::move(statement.error()));
    SyncStore store{folder, {}};
    while (true) {
        auto row = statement->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        auto kind = statement->column_text(0);
        if (!kind) return std::unexpected(std::move(kind.error()));
        // Skipped before its texts are parsed, so a row of another kind cannot fail the load
        // whatever its `fields` and `dirty` hold.
        if (!is_sync_kind(*kind)) continue;
        auto state = read_sync_row_state(*statement);
        if (!state) return std::unexpected(std::move(state.error()));
        auto key = statement->column_text(1);
        if (!key) return std::unexpected(std::move(key.error()));
        // A loaded item starts unchanged, so saving straight after loading writes nothing.
        store.items[{std::move(*kind), std::move(*key)}] =
            SyncItem{std::move(state->first), std::move(state->second), false};
    }
    return store;
}

// The pointer stays good while other items are inserted, because std::map does not move its nodes;
// erasing the item ends it.
const SyncItem* find_sync_item(const SyncStore& store, std::string_view kind, std::string_view key) {
    const auto found = store.items.find(SyncItemKey{std::string(kind), std::string(key)});
    return found == store.items.end() ? nullptr : &found->second;
}

// The kind stays the same along the whole walk. With A into B and B into C, where C has no "into",
// A gives C. With A and B merged into each other, the 32 steps end on the key they began with:
// step 1 gives B, step 2 gives A, and so on to step 32.
std::string resolve_merged_key(const SyncStore& store, std::string_view kind, std::string_view key) {
    std::string current(key);
    for (int steps = 0; steps < kMaxMergeSteps; ++steps) {
        const SyncItem* item = find_sync_item(store, kind, current);
        if (!item) break;
        const SyncField* into = item->field(kFieldInto);
        if (!into || !into->value.is_string()) break;
        current = into->value.get<std::string>();
    }
    return current;
}

SyncItem& ensure_sync_item(SyncStore& store, std::string_view kind, std::string_view key) {
    return store.items[SyncItemKey{std::string(kind), std::string(key)}];
}

// Stamps of a field grow with each change, so a clock that went back cannot make a new value look
// older than the one it replaces. With an old stamp of 100, a given 90 becomes 101 and a given 250
// stays 250. A field the item did not have takes the given stamp as it is.
void set_item_field(SyncItem& item, std::string_view name, nlohmann::json value, std::int64_t stamp) {
    std::string field_name(name);
    auto found = item.fields.find(field_name);
    if (found != item.fields.end()) {
        // The top value is handled apart because adding 1 to it would overflow a signed integer.
        const std::int64_t old = found->second.stamp;
        // An old stamp at the very top cannot grow; it stays the larger one.
        if (old == std::numeric_limits<std::int64_t>::max()) stamp = old;
        else stamp = std::max(stamp, old + 1);
        found->second = SyncField{std::move(value), stamp};
    } else {
        // The name is copied here, since it is still needed for `dirty` below.
        item.fields.emplace(field_name, SyncField{std::move(value), stamp});
    }
    item.dirty.insert(std::move(field_name));
    item.changed = true;
}

// A missing field and a field that holds JSON null give the same result; call SyncItem::field to
// tell them apart.
nlohmann::json item_field_value(const SyncItem& item, std::string_view name) {
    const SyncField* field = item.field(name);
    return field ? field->value : nlohmann::json();
}

// Only a JSON boolean counts: the number 1 or the text "true" gives false.
bool item_field_is_true(const SyncItem& item, std::string_view name) {
    const SyncField* field = item.field(name);
    return field && field->value.is_boolean() && field->value.get<bool>();
}

// An item without fields is live, and an "into" of null or another non-text value does not count
// as merged, the same test that ends the walk in resolve_merged_key.
bool item_is_live(const SyncItem& item) {
    const SyncField* into = item.field(kFieldInto);
    if (into && into->value.is_string()) return false;
    return !item_field_is_true(item, kFieldDeleted);
}

// The form parse_sync_fields reads back: a field x with the value true and the stamp 5 becomes
// {"x":[true,5]}.
std::string sync_fields_text(const SyncFields& fields) {
    JsonWriter out;
    out.begin_object();
    for (const auto& [name, field] : fields) {
        out.key(name).begin_array().json(field.value).integer(field.stamp).end_array();
    }
    out.end_object();
    return out.take();
}

std::string sync_dirty_text(const std::set<std::string>& dirty) {
    JsonWriter out;
    out.begin_array();
    for (const auto& name : dirty) out.string(name);
    out.end_array();
    return out.take();
}

// The store is const here, so a second call with the same store writes the same rows again. Rows
// written before a failure are undone only by the caller's transaction.
CoreResult<void> save_sync_item(const SyncStore& store, Database& db) {
    std::optional<Statement> upsert;
    for (const auto& [id, item] : store.items) {
        if (!item.changed) continue;
        // Prepared at the first changed item, so a store without changes does not touch the
        // database. The ON CONFLICT clause needs a unique index or primary key on (kind, key);
        // SQLite refuses the statement otherwise.
        if (!upsert) {
            auto prepared = db.prepare(
                "INSERT INTO sync_items (kind, key, fields, dirty) VALUES (?1, ?2, ?3, ?4)\n"
                "ON CONFLICT (kind, key) DO UPDATE SET fields = ?3, dirty = ?4");
            if (!prepared) return std::unexpected(std::move(prepared.error()));
            upsert.emplace(std::move(*prepared));
        }
        // SQLite takes new bindings only on a statement that has been reset after its last run.
        upsert->reset();
        auto bound = upsert->bind_all(id.first, id.second, sync_fields_text(item.fields), sync_dirty_text(item.dirty));
        if (!bound) return std::unexpected(std::move(bound.error()));
        if (auto ran = upsert->run(); !ran) return std::unexpected(std::move(ran.error()));
    }
    return {};
}

}  // namespace lekta
