/*
 * Alternates one record exchange with one file step until a file step reports that nothing is
 * left, so record changes keep flowing between files. One TransferState lasts the whole round: the
 * exchange writes download_all into it, the file steps work from it, and the final note is read
 * from it. Refusals arrive as texts; two of them change the course of the round, and the other
 * failures become a status at the end.
 */
#include "app/sync/sync_round.hpp"

#include <utility>

#include "app/account/server_messages.hpp"
#include "app/sync/record_exchange.hpp"
#include "core/sync/store_reset.hpp"

namespace lekta::app {

namespace {

// Compares whole texts, so it works only on an error passed up exactly as refusal_message made it.
bool is_refusal(std::string_view error, std::string_view code) { return error == refusal_message(code); }

std::expected<void, std::string> reset_after_library_deleted(const SyncContext& context) {
    auto library = lock_library(*context.library);
    if (!library) return std::unexpected(std::move(library.error()));
    if (auto reset = reset_store_for_new_library((*library)->connection, (*library)->folder); !reset)
        return std::unexpected(core_error_display(reset.error()));
    return {};
}

// The account has ended: bring every ready account-only book file here, upload nothing.
std::expected<SyncStatus, std::string> after_account_ended(const SyncContext& context, TransferState& state) {
    // Set by hand because the exchange was refused, so no answer has filled in download_all.
    state.download_all = true;
    state.no_uploads = true;
    auto session = context.account().load_session();
    if (!session) return std::unexpected(std::move(session.error()));
    if (!*session) return SyncUnavailable{};
    for (;;) {
        auto step = transfer_files(state, context, **session);
        if (!step) return std::unexpected(std::move(step.error()));
        // Even with every file step finished the result is unavailable, not done, as the account
        // no longer takes exchanges.
        if (!*step) return SyncUnavailable{};
    }
}

std::expected<SyncStatus, std::string> run_round(const SyncContext& context, TransferState& state) {
    for (;;) {
        auto exchanged = exchange_records(context, state.download_all);
        if (!exchanged) {
            // After the reset the loop starts over with a new exchange; no file step runs in
            // between.
            if (is_refusal(exchanged.error(), "new_library")) {
                if (auto reset = reset_after_library_deleted(context); !reset)
                    return std::unexpected(std::move(reset.error()));
                continue;
            }
            if (is_refusal(exchanged.error(), "ended")) return after_account_ended(context, state);
            return std::unexpected(std::move(exchanged.error()));
        }
        // Off, unavailable or a dropped answer ends the round here without touching files.
        const auto* done = std::get_if<SyncDone>(&*exchanged);
        if (!done) return *exchanged;
        const AccountAccess access = context.account();
        auto session = access.load_session();
        if (!session) return std::unexpected(std::move(session.error()));
        if (!*session) return SyncUnavailable{};
        auto step = transfer_files(state, context, **session);
        if (!step) return std::unexpected(std::move(step.error()));
        // The time is that of the last exchange, not of the last file step. done points into
        // exchanged, which lives until the end of this pass.
        if (!*step) return SyncDone{done->at, round_note(state, access.kind)};
    }
}

}  // namespace

SyncStatus final_status_for(std::string_view error) {
    // A text that matches none of the known refusals is kept word for word in SyncFailed.
    if (is_refusal(error, "other_account")) return SyncOtherAccount{};
    if (is_refusal(error, "ended") || is_refusal(error, "not_active") || error == kLoggedOutText)
        return SyncUnavailable{};
    return SyncFailed{std::string(error)};
}

std::optional<std::string> round_note(const TransferState& state, ServerKind kind) {
    // A full account takes precedence: with it set and three oversized files, only the storage
    // text is shown. The count appears in the note from 2 upwards.
    if (state.account_full) return storage_full_message(kind);
    if (state.oversized == 0) return std::nullopt;
    if (state.oversized == 1) return "One file is larger than 95 MB and stays on this device.";
    return std::to_string(state.oversized) + " files are larger than 95 MB and stay on this device.";
}

SyncStatus sync_round_blocking(const SyncContext& context) {
    TransferState state;
    auto outcome = run_round(context, state);
    // Success and failure meet here, so the round reports exactly one final status.
    SyncStatus status = outcome ? std::move(*outcome) : final_status_for(outcome.error());
    context.report(status, false);
    return status;
}

}  // namespace lekta::app
