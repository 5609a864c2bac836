#pragma once

// The wire forms of POST /v1/sync: the request body and the strict reading of the answer.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sync/push_batch.hpp"

namespace lekta::app {

// What the server answers to an exchange.
struct SyncAnswer {
    std::string account;
    std::string library;
    bool ends = false;       // the account is ending: fetch every account-only book file
    std::int64_t time = 0;   // the server's clock, ms since 1970
    std::vector<SyncRecord> items;
    std::int64_t cursor = 0;  // sent as `since` next time
    bool more = false;        // the server holds more changes than it sent
};

// {"account":...,"items":[...],"library":...,"since":n}, compact, members in byte order, also
// inside each item ({"fields":{name:[value,stamp],...},"key":...,"kind":...}).
std::string sync_request_body(const std::optional<std::string>& account, const std::vector<SyncRecord>& items,
                              const std::optional<std::string>& library, std::int64_t since);

// Reads an answer: one object with all seven members (others ignored), none of them twice, each
// of its type; items with `fields`, `key` and `kind` (others ignored, none twice); every field a
// [value, stamp] pair whose stamp is a whole number that fits 64 signed bits (a repeated field
// name keeps the later pair). Only white space may follow. Fails with a description of the
// first fault; never throws for anything in the text.
std::expected<SyncAnswer, std::string> read_sync_answer(std::string_view text);

}  // namespace lekta::app
