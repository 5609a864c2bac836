#pragma once

// The record exchange: pushes the journal's dirty fields to the account server, applies what
// changed in the account since the stored cursor, and repeats until nothing is left either
// way. It joins a library to the account on its first exchange and sets the sync clock from
// every answer. The library is locked only for database steps, never during a request.

#include <expected>
#include <string>

#include "app/dispatch/sync_status.hpp"
#include "app/sync/sync_context.hpp"

namespace lekta::app {

inline constexpr std::string_view kSyncPath = "/v1/sync";

// "off", "unavailable" (no session), the current status unchanged (the sync settings changed
// while a request was in flight, so its answer was dropped), or "done" {at, no note}; any
// failure as the user's text. Each answer's `ends` is written into download_all.
std::expected<SyncStatus, std::string> exchange_records(const SyncContext& context, bool& download_all);

}  // namespace lekta::app
