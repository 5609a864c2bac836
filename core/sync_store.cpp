/*
 * Reads the journal rows of the known kinds into a map, finds items in it, and gives the time used
 * for stamps. Each row passes through the two parsers, whose form errors are built from the text
 * and the end of the offending value; the first error ends the load and no partial store is
 * returned. The clock part stands apart from the store: it adds a shared, lock-guarded offset to
 * the system time.
 */
#include "core/sync_store.hpp"

#include <chrono>
#include <limits>

#include "core/json_reader.hpp"

namespace lekta {

namespace {

// Most steps resolve_merged_key takes, so that a cycle of merges still ends.
constexpr int kMaxMergeSteps = 32;

bool is_known_kind(std::string_view kind) {
    return kind == kSyncKindBook || kind == kSyncKindCollection || kind == kSyncKindSeries;
}

}  // namespace

// Points into the item's own map, so the result must not outlive the item or the removal of that
// field.
const SyncField* SyncItem::field(std::string_view name) const {
    const auto found = fields.find(std::string(name));
    return found == fields.end() ? nullptr : &found->second;
}

CoreResult<SyncFields> parse_sync_fields(std::string_view text) {
    // A repeated member keeps its last value, as the usual reading of a JSON map does.
    auto value = read_json(text, {.refuse_duplicate_keys = false});
    if (!value) return std::unexpected(to_core_error(value.error()));
    if (!value->is_object()) {
        return std::unexpected(
            to_core_error(json_error_at(text, value->end, "invalid type: " + value->type_name() +
                                                              ", expected a map of sync fields")));
    }
    SyncFields fields;
    for (auto& member : value->members) {
        const JsonValue& pair = member.value;
        // The size is checked before elements 0 and 1 are read below.
        if (!pair.is_array() || pair.elements.size() != 2) {
            return std::unexpected(to_core_error(json_error_at(
                text, pair.end, "field `" + member.name + "` is not a [value, stamp] pair")));
        }
        const auto stamp = pair.elements[1].as_int64();
        if (!stamp) {
            return std::unexpected(to_core_error(json_error_at(
                text, pair.elements[1].end,
                "invalid stamp of field `" + member.name + "`: " + pair.elements[1].type_name() +
                    ", expected a signed 64-bit integer")));
        }
        // Assignment lets a later member replace an earlier one of the same name, whatever the
        // stamps: {"a":[1,5],"a":[2,3]} keeps the value 2 with the stamp 3.
        fields[member.name] = SyncField{to_nlohmann_json(pair.elements[0]), *stamp};
    }
    return fields;
}

CoreResult<std::set<std::string>> parse_sync_dirty(std::string_view text) {
    auto value = read_json(text);
    if (!value) return std::unexpected(to_core_error(value.error()));
    if (!value->is_array()) {
        return std::unexpected(to_core_error(json_error_at(
            text, value->end, "invalid type: " + value->type_name() + ", expected a list of field names")));
    }
    std::set<std::string> names;
    for (auto& element : value->elements) {
        if (!element.is_string()) {
            return std::unexpected(to_core_error(json_error_at(
                text, element.end, "invalid type: " + element.type_name() + ", expected a field name")));
        }
        // The set drops repeats and the order of the array; the string is moved out of a tree that
        // is no longer needed.
        names.insert(std::move(element.string));
    }
    return names;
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
        // Tested before the other columns are read, so malformed texts in a row of another kind do
        // no harm.
        if (!is_known_kind(*kind)) continue;
        auto fields_text = statement->column_text(2);
        if (!fields_text) return std::unexpected(std::move(fields_text.error()));
        auto fields = parse_sync_fields(*fields_text);
        if (!fields) return std::unexpected(std::move(fields.error()));
        auto dirty_text = statement->column_text(3);
        if (!dirty_text) return std::unexpected(std::move(dirty_text.error()));
        auto dirty = parse_sync_dirty(*dirty_text);
        if (!dirty) return std::unexpected(std::move(dirty.error()));
        auto key = statement->column_text(1);
        if (!key) return std::unexpected(std::move(key.error()));
        // kind and key are moved only here, after their last use; the row's pair of them becomes
        // the map key.
        store.items[{std::move(*kind), std::move(*key)}] = SyncItem{std::move(*fields), std::move(*dirty), false};
    }
    return store;
}

const SyncItem* find_sync_item(const SyncStore& store, std::string_view kind, std::string_view key) {
    const auto found = store.items.find(SyncItemKey{std::string(kind), std::string(key)});
    return found == store.items.end() ? nullptr : &found->second;
}

// A key without an item comes back unchanged. In a chain of 40 merges the walk stops at the 32nd
// key after the start, not at the end of the chain, so the result can still be a merged item.
std::string resolve_merged_key(const SyncStore& store, std::string_view kind, std::string_view key) {
    std::string current(key);
    for (int steps = 0; steps < kMaxMergeSteps; ++steps) {
        const SyncItem* item = find_sync_item(store, kind, current);
        if (!item) break;
        const SyncField* into = item->field("into");
        if (!into || !into->value.is_string()) break;
        current = into->value.get<std::string>();
    }
    return current;
}

// A clock set before 1970 gives 0, so the result is never negative.
std::int64_t system_clock_millis() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return millis < 0 ? 0 : static_cast<std::int64_t>(millis);
}

// When the lock cannot be taken the shift stays 0 and the plain system time is returned. A system
// time of 1000000 with a shift of -5000 gives 995000.
std::int64_t read_sync_clock(SyncClockOffset& offset) {
    std::int64_t shift = 0;
    if (auto guard = offset.lock()) shift = **guard;
    std::int64_t stamp = 0;
    // Plain signed addition would be undefined on overflow; this builtin reports it, and a sum
    // above the range becomes the largest 64-bit value instead of wrapping.
    if (__builtin_add_overflow(system_clock_millis(), shift, &stamp)) {
        return shift < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return stamp;
}

}  // namespace lekta
