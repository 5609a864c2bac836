/*
 * Writes the request with its members in a fixed order and reads the answer in two stages: the
 * text becomes a tree of JsonValue, then typed readers check and copy each part. Every reader
 * returns its value or the first error, which is passed up unchanged until read_sync_answer
 * reduces it to its message. known_members turns names into positions, so each kNames list and the
 * indexes used after it must be changed together.
 */
#include "app/sync/sync_wire.hpp"

#include <array>
#include <exception>
#include <utility>

#include "core/base/json_reader.hpp"
#include "core/base/json_writer.hpp"

namespace lekta::app {

namespace {

void write_item(JsonWriter& out, const SyncRecord& item) {
    // Opens two objects, the item and its fields; the first end_object after the loop closes the
    // fields, the last one the item. The order of the calls is the order on the wire.
    out.begin_object().key("fields").begin_object();
    for (const auto& [name, field] : item.fields) {
        // A field n with the value true and the stamp 7 is written as "n":[true,7].
        out.key(name).begin_array().json(field.value).integer(field.stamp).end_array();
    }
    out.end_object().key("key").string(item.key).key("kind").string(item.kind).end_object();
}

template <typename T>
using Read = std::expected<T, JsonReadError>;

// The members of an object that the reader knows, each at most once, by their place in `names`.
template <std::size_t N>
Read<std::array<const JsonValue*, N>> known_members(const JsonTypedReader& reader, const JsonValue& object,
                                                    const std::array<std::string_view, N>& names) {
    // Null means not found yet. The pointers lead into object, so they are valid only while the
    // parsed tree lives.
    std::array<const JsonValue*, N> found{};
    for (const JsonMember& member : object.members) {
        for (std::size_t i = 0; i < N; ++i) {
            // A member that matches no name falls through the inner loop and is ignored.
            if (member.name != names[i]) continue;
            // Repeats are refused here because the parser has been told to let them through; only
            // known names are affected.
            if (found[i]) return std::unexpected(reader.duplicate_field(member.value, member.name));
            found[i] = &member.value;
        }
    }
    // Runs after the whole scan, so a repeated member is reported before a missing one, and of
    // several missing members the first in names is reported. Callers can therefore use every
    // pointer without a null check.
    for (std::size_t i = 0; i < N; ++i)
        if (!found[i]) return std::unexpected(reader.missing_field(object, names[i]));
    return found;
}

Read<SyncFields> read_fields(const JsonTypedReader& reader, const JsonValue& value) {
    if (!value.is_object()) return std::unexpected(reader.wrong_type(value, "a map of fields"));
    SyncFields fields;
    for (const JsonMember& member : value.members) {
        const JsonValue& pair = member.value;
        // The length is tested first because elements 0 and 1 are read below without a further
        // check. A list of one or three elements is refused.
        if (!pair.is_array() || pair.elements.size() != 2)
            return std::unexpected(reader.wrong_type(pair, "a [value, stamp] pair"));
        auto stamp = reader.int64(pair.elements[1]);
        if (!stamp) return std::unexpected(std::move(stamp.error()));
        // A name given twice keeps its later pair.
        fields.insert_or_assign(member.name, SyncField{to_nlohmann_json(pair.elements[0]), *stamp});
    }
    return fields;
}

Read<SyncRecord> read_item(const JsonTypedReader& reader, const JsonValue& value) {
    if (!value.is_object()) return std::unexpected(reader.wrong_type(value, "an item"));
    static constexpr std::array<std::string_view, 3> kNames{"fields", "key", "kind"};
    auto members = known_members(reader, value, kNames);
    if (!members) return std::unexpected(std::move(members.error()));
    // The indexes follow kNames: 0 is fields, 1 is key, 2 is kind. Fields are checked first, so
    // their fault is the one reported if several members are wrong.
    auto fields = read_fields(reader, *(*members)[0]);
    if (!fields) return std::unexpected(std::move(fields.error()));
    auto key = reader.text(*(*members)[1]);
    if (!key) return std::unexpected(std::move(key.error()));
    auto kind = reader.text(*(*members)[2]);
    if (!kind) return std::unexpected(std::move(kind.error()));
    // SyncRecord takes kind before key, the reverse of kNames. Both are texts, so swapping them
    // would still compile.
    return SyncRecord{std::move(*kind), std::move(*key), std::move(*fields)};
}

Read<SyncAnswer> read_answer(std::string_view text) {
    // Repeated keys must pass the parser, since a repeated field name keeps its later pair and
    // repeated unknown members are ignored. known_members refuses the repeats that matter.
    auto value = read_json(text, {.refuse_duplicate_keys = false});
    if (!value) return std::unexpected(std::move(value.error()));
    const JsonTypedReader reader(text);
    if (!value->is_object()) return std::unexpected(reader.wrong_type(*value, "an object"));
    // The places in this list are the indexes of m below, from 0 for account to 6 for more.
    static constexpr std::array<std::string_view, 7> kNames{"account", "library", "ends", "time",
                                                            "items",   "cursor",  "more"};
    auto members = known_members(reader, *value, kNames);
    if (!members) return std::unexpected(std::move(members.error()));
    const auto& m = *members;
    SyncAnswer answer;
    auto account = reader.text(*m[0]);
    if (!account) return std::unexpected(std::move(account.error()));
    answer.account = std::move(*account);
    auto library = reader.text(*m[1]);
    if (!library) return std::unexpected(std::move(library.error()));
    answer.library = std::move(*library);
    auto ends = reader.boolean(*m[2]);
    if (!ends) return std::unexpected(std::move(ends.error()));
    answer.ends = *ends;
    auto time = reader.int64(*m[3]);
    if (!time) return std::unexpected(std::move(time.error()));
    answer.time = *time;
    // The type is checked before the elements are read. One bad item fails the whole answer, so a
    // caller never gets part of the list.
    if (!m[4]->is_array()) return std::unexpected(reader.wrong_type(*m[4], "a list of items"));
    answer.items.reserve(m[4]->elements.size());
    for (const JsonValue& element : m[4]->elements) {
        auto item = read_item(reader, element);
        if (!item) return std::unexpected(std::move(item.error()));
        answer.items.push_back(std::move(*item));
    }
    auto cursor = reader.int64(*m[5]);
    if (!cursor) return std::unexpected(std::move(cursor.error()));
    answer.cursor = *cursor;
    auto more = reader.boolean(*m[6]);
    if (!more) return std::unexpected(std::move(more.error()));
    answer.more = *more;
    return answer;
}

}  // namespace

std::string sync_request_body(const std::optional<std::string>& account, const std::vector<SyncRecord>& items,
                              const std::optional<std::string>& library, std::int64_t since) {
    JsonWriter out;
    // An empty batch still writes an empty items list, so a request that pushes nothing has the
    // same members as any other.
    out.begin_object().key("account").optional_string(account).key("items").begin_array();
    for (const SyncRecord& item : items) write_item(out, item);
    out.end_array().key("library").optional_string(library).key("since").integer(since).end_object();
    return out.take();
}

std::expected<SyncAnswer, std::string> read_sync_answer(std::string_view text) {
    // The readers return their errors, but building strings and lists can still throw, for example
    // when memory runs out. Such an exception becomes an error text too, so callers handle one
    // kind of failure.
    try {
        auto answer = read_answer(text);
        if (!answer) return std::unexpected(std::move(answer.error().message));
        return std::move(*answer);
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

}  // namespace lekta::app
