#pragma once

// The file and cover transfer of a round: one step at a time, between record exchanges. A
// step moves one cover down, or asks which planned files the account lacks and records or
// uploads accordingly, or brings one book's account-only files down.

#include <cstdint>
#include <expected>
#include <set>
#include <string>

#include "app/sync/sync_context.hpp"

namespace lekta::app {

// What one round's transfer steps share, from the round's start to its end.
struct TransferState {
    // What the account turned out not to have in this round: a cover's SHA-256, or
    // "book {id}" for a book whose account-only files could not be brought here.
    std::set<std::string> skipped;
    // Uploads and book downloads started in this round.
    std::uint64_t moved = 0;
    // Files too large for the account, left on this device (the latest plan's count).
    std::uint64_t oversized = 0;
    // An upload was refused because the account has no more room: no more uploads this round.
    bool account_full = false;
    // Fetch every ready account-only book file whatever "keep" says (the account is ending).
    bool download_all = false;
    // Upload nothing (the account has ended).
    bool no_uploads = false;
};

// One transfer step under the session: true when a step was done, false when nothing is left.
// The library is locked only around database and file-moving steps, never during a request.
std::expected<bool, std::string> transfer_files(TransferState& state, const SyncContext& context,
                                                const std::string& session);

}  // namespace lekta::app
