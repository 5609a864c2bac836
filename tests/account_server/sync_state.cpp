/*
 * Keeps one library per account in memory and answers sync calls by merging first and reading back
 * second. Each accepted field takes the next number of its library's sequence, and that number
 * doubles as the client's cursor: a client sends the last one it saw as "since" and gets what
 * changed later, its own accepted fields included. Reading goes through library(), which creates
 * what is absent, so an account needs no setup.
 */
#include "sync_state.hpp"

#include <algorithm>
#include <vector>

#include "random_ids.hpp"

namespace lekta::test_server {

bool replaces(const nlohmann::json& value, std::int64_t stamp, const SyncedField& stored) {
    if (stamp != stored.stamp) return stamp > stored.stamp;
    // Strictly greater, so sending an identical pair again replaces nothing and takes no new
    // sequence number.
    return value.dump() > stored.value.dump();
}

SyncedLibrary& SyncState::library(std::string_view account_id) {
    auto it = libraries_.find(account_id);
    if (it == libraries_.end()) it = libraries_.emplace(std::string(account_id), SyncedLibrary{random_id(), 0, {}}).first;
    return it->second;
}

void SyncState::delete_library(std::string_view account_id) {
    SyncedLibrary& deleted = library(account_id);
    // The sequence is not reset: changes made after the deletion still number above every cursor
    // handed out before it.
    deleted.id = random_id();
    deleted.records.clear();
}

void SyncState::put_item(std::string_view account_id, const std::string& kind, const std::string& key,
                         const nlohmann::json& fields) {
    SyncedLibrary& synced = library(account_id);
    auto& record = synced.records[{kind, key}];
    for (const auto& [name, pair] : fields.items())
        record[name] = {pair.at(0), pair.at(1).get<std::int64_t>(), ++synced.sequence};
}

Answer SyncState::exchange(const SyncAccount& account, const nlohmann::json& body, std::size_t page_size,
                           std::int64_t now_ms) {
    // The refusals come before library() and the merge, so a refused call changes nothing.
    if (body["account"].is_string() && body["account"] != account.id) return refusal(409, "other_account");
    if (account.ended) return refusal(403, "ended");
    if (!account.active) return refusal(403, "not_active");
    SyncedLibrary& synced = library(account.id);
    const bool joining = body["account"].is_null();
    // A client that joins, with a null account, may name any library; one already joined must name
    // the current id, which delete_library replaces.
    if (!joining && body["library"].is_string() && body["library"] != synced.id) return refusal(409, "new_library");

    for (const auto& item : body["items"]) {
        auto& record = synced.records[{item["kind"].get<std::string>(), item["key"].get<std::string>()}];
        for (const auto& [name, pair] : item["fields"].items()) {
            const std::int64_t stamp = pair[1].get<std::int64_t>();
            const auto stored = record.find(name);
            if (stored != record.end() && !replaces(pair[0], stamp, stored->second)) continue;
            record[name] = {pair[0], stamp, ++synced.sequence};
        }
    }

    // The fields above "since" in sequence order, at most a page of them.
    struct Changed {
        std::uint64_t sequence;
        // Pointers into the maps stay valid because std::map nodes do not move and nothing is
        // inserted after the merge.
        const std::pair<std::string, std::string>* record;
        const std::string* name;
        const SyncedField* field;
    };
    const std::uint64_t since = static_cast<std::uint64_t>(std::max<std::int64_t>(0, body["since"].get<std::int64_t>()));
    std::vector<Changed> changed;
    for (const auto& [record, fields] : synced.records)
        for (const auto& [name, field] : fields)
            if (field.sequence > since) changed.push_back({field.sequence, &record, &name, &field});
    std::sort(changed.begin(), changed.end(), [](const Changed& a, const Changed& b) { return a.sequence < b.sequence; });
    const bool more = changed.size() > page_size;
    if (more) changed.resize(page_size);

    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    // Keyed by the record's address, so fields of one record that lie apart in sequence order
    // still end up in one item.
    std::map<const std::pair<std::string, std::string>*, std::size_t> item_of_record;
    for (const Changed& change : changed) {
        auto [it, added] = item_of_record.emplace(change.record, items.size());
        if (added)
            items.push_back({{"fields", nlohmann::ordered_json::object()},
                             {"key", change.record->second},
                             {"kind", change.record->first}});
        items[it->second]["fields"][*change.name] = nlohmann::ordered_json::array(
            {nlohmann::ordered_json::parse(change.field->value.dump()), change.field->stamp});
    }
    // With a page of 2 and changes 4, 7 and 9 above since 3, the cursor is 7 and more is true;
    // asking again from 7 gives 9.
    const std::uint64_t cursor = changed.empty() ? since : changed.back().sequence;
    return json_answer({{"account", account.id},
                        {"library", synced.id},
                        {"ends", account.ending},
                        {"time", now_ms},
                        {"items", items},
                        {"cursor", cursor},
                        {"more", more}});
}

}  // namespace lekta::test_server
