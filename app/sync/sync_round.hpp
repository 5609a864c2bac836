#pragma once

// One sync round: record exchanges alternating with single file-transfer steps until nothing is
// left, the reset after the account's library was deleted, the path after the account ended,
// and the final status reported to the page.

#include <string>
#include <string_view>

#include "app/dispatch/sync_status.hpp"
#include "app/sync/file_transfer.hpp"
#include "app/sync/sync_context.hpp"

namespace lekta::app {

// Runs the round and reports its final status (emit_sync_event, `changed` false), which it also
// gives back. Every failure ends in that status.
SyncStatus sync_round_blocking(const SyncContext& context);

// The final status for an error text that ended a round.
SyncStatus final_status_for(std::string_view error);

// The round's note: the storage-full text, else a word on files too large to upload, else none.
std::optional<std::string> round_note(const TransferState& state, ServerKind kind);

}  // namespace lekta::app
