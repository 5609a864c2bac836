#pragma once

// Each account's synced library: per (kind, key, field) the winning [value, stamp] and the
// sequence number of its last change, merged by the same rule as the client's. Not
// thread-safe: the server holds its state lock around every call.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "answer.hpp"

namespace lekta::test_server {

struct SyncedField {
    nlohmann::json value;
    std::int64_t stamp = 0;
    std::uint64_t sequence = 0;
};

// (kind, key) -> field name -> its winner.
using SyncedRecords = std::map<std::pair<std::string, std::string>, std::map<std::string, SyncedField>>;

struct SyncedLibrary {
    std::string id;
    std::uint64_t sequence = 0;  // of the last change
    SyncedRecords records;
};

// What the route needs to know of the asking account.
struct SyncAccount {
    std::string id;
    bool ending = false;
    bool active = true;
    bool ended = false;
};

class SyncState {
public:
    // Answers a checked POST /v1/sync body (see sync_routes.cpp) for the account: refusals,
    // the merge, then at most page_size fields above "since".
    Answer exchange(const SyncAccount& account, const nlohmann::json& body, std::size_t page_size, std::int64_t now_ms);

    // Control.
    // The account's library, made on first use.
    SyncedLibrary& library(std::string_view account_id);
    // Drops the account's records; its library gets a new id.
    void delete_library(std::string_view account_id);
    // Puts the fields ({name: [value, stamp]}) into the record as they are, past the merge;
    // each takes the next sequence number.
    void put_item(std::string_view account_id, const std::string& kind, const std::string& key,
                  const nlohmann::json& fields);

private:
    std::map<std::string, SyncedLibrary, std::less<>> libraries_;
};

// The field in the client's order of winners: a greater stamp wins; on equal stamps the
// greater compact JSON text (keys sorted) wins.
bool replaces(const nlohmann::json& value, std::int64_t stamp, const SyncedField& stored);

}  // namespace lekta::test_server
