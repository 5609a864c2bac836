#pragma once

// The file and cover transfer of a round: one step at a time, between record exchanges.

#include <cstdint>
#include <expected>
#include <string>

#include "app/sync/sync_context.hpp"

namespace lekta::app {

// What one round's transfer steps share, from the round's start to its end.
struct TransferState {
    // Fetch every ready account-only book file whatever "keep" says (the account is ending).
    bool download_all = false;
    // Upload nothing (the account has ended).
    bool no_uploads = false;
    // An upload was refused because the account has no more room.
    bool account_full = false;
    // Files too large for the account, left on this device.
    std::uint64_t oversized = 0;
};

// One transfer step under the session: true when a step was done, false when nothing is left.
std::expected<bool, std::string> transfer_files(TransferState& state, const SyncContext& context,
                                                const std::string& session);

}  // namespace lekta::app
