#include "core/sync/sync_store.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "core/base/json_reader.hpp"
#include "core/base/json_writer.hpp"

namespace lekta {

namespace {

constexpr int kMaxMergeSteps = 32;

bool is_known_kind(std::string_view kind) {
    return kind == kSyncKindBook || kind == kSyncKindCollection || kind == kSyncKindSeries;
}

}  // namespace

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
        store.items[{std::move(*kind), std::move(*key)}] = SyncItem{std::move(*fields), std::move(*dirty), false};
    }
    return store;
}

const SyncItem* find_sync_item(const SyncStore& store, std::string_view kind, std::string_view key) {
    const auto found = store.items.find(SyncItemKey{std::string(kind), std::string(key)});
    return found == store.items.end() ? nullptr : &found->second;
}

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

SyncItem& ensure_sync_item(SyncStore& store, std::string_view kind, std::string_view key) {
    return store.items[SyncItemKey{std::string(kind), std::string(key)}];
}

void set_item_field(SyncItem& item, std::string_view name, nlohmann::json value, std::int64_t stamp) {
    std::string field_name(name);
    auto found = item.fields.find(field_name);
    if (found != item.fields.end()) {
        const std::int64_t old = found->second.stamp;
        // An old stamp at the very top cannot grow; it stays the larger one.
        if (old == std::numeric_limits<std::int64_t>::max()) stamp = old;
        else stamp = std::max(stamp, old + 1);
        found->second = SyncField{std::move(value), stamp};
    } else {
        item.fields.emplace(field_name, SyncField{std::move(value), stamp});
    }
    item.dirty.insert(std::move(field_name));
    item.changed = true;
}

nlohmann::json item_field_value(const SyncItem& item, std::string_view name) {
    const SyncField* field = item.field(name);
    return field ? field->value : nlohmann::json();
}

bool item_is_live(const SyncItem& item) {
    const SyncField* into = item.field("into");
    if (into && into->value.is_string()) return false;
    const SyncField* deleted = item.field("deleted");
    return !(deleted && deleted->value.is_boolean() && deleted->value.get<bool>());
}

nlohmann::json normalize_field_value(const nlohmann::json& value) {
    if (value.is_number()) {
        const double x = value.get<double>();
        if (std::fabs(x) < 9e15 && x == std::trunc(x)) {
            if (x >= 0) return nlohmann::json(static_cast<std::uint64_t>(x));
            return nlohmann::json(static_cast<std::int64_t>(x));
        }
        const double y = std::round(x * 1'000'000.0) / 1'000'000.0;
        if (std::isfinite(y)) return nlohmann::json(y);
        return nlohmann::json();
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : value) out.push_back(normalize_field_value(element));
        return out;
    }
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [name, member] : value.items()) out[name] = normalize_field_value(member);
        return out;
    }
    return value;
}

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

CoreResult<void> save_sync_item(const SyncStore& store, Database& db) {
    std::optional<Statement> upsert;
    for (const auto& [id, item] : store.items) {
        if (!item.changed) continue;
        if (!upsert) {
            auto prepared = db.prepare(
                "INSERT INTO sync_items (kind, key, fields, dirty) VALUES (?1, ?2, ?3, ?4)\n"
                "ON CONFLICT (kind, key) DO UPDATE SET fields = ?3, dirty = ?4");
            if (!prepared) return std::unexpected(std::move(prepared.error()));
            upsert.emplace(std::move(*prepared));
        }
        upsert->reset();
        auto bound = upsert->bind_all(id.first, id.second, sync_fields_text(item.fields), sync_dirty_text(item.dirty));
        if (!bound) return std::unexpected(std::move(bound.error()));
        if (auto ran = upsert->run(); !ran) return std::unexpected(std::move(ran.error()));
    }
    return {};
}

std::int64_t system_clock_millis() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return millis < 0 ? 0 : static_cast<std::int64_t>(millis);
}

std::int64_t read_sync_clock(SyncClockOffset& offset) {
    std::int64_t shift = 0;
    if (auto guard = offset.lock()) shift = **guard;
    std::int64_t stamp = 0;
    if (__builtin_add_overflow(system_clock_millis(), shift, &stamp)) {
        return shift < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return stamp;
}

}  // namespace lekta
