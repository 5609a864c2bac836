/*
 * Runs the exchange as short steps under the library lock with an unlocked request between them:
 * read the sync settings, refresh the store, then loop over collecting, posting and applying. Each
 * pass keeps the SyncMeta its request was built from and compares it with the store before
 * applying the answer. A joining pass pushes nothing and asks from cursor 0; the passes after it
 * push what is dirty and ask from the stored cursor. Failures travel as user texts, and the
 * logged-out refusal is recognised by its text.
 */
#include "app/sync/record_exchange.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "app/account/server_requests.hpp"
#include "app/sync/sync_wire.hpp"
#include "core/library/pulled_changes.hpp"
#include "core/library/sync_refresh.hpp"
#include "core/sync/pre_sync_copy.hpp"
#include "core/sync/push_batch.hpp"
#include "core/sync/sync_meta.hpp"
#include "core/base/error_text.hpp"

namespace lekta::app {

namespace {

// One request and its answer, read strictly; every failure as the user's text.
std::expected<SyncAnswer, std::string> post_sync(const AccountAccess& access, const std::string& session,
                                                 std::string body) {
    ServerCall call;
    call.method = HttpMethod::Post;
    call.path = kSyncPath;
    call.session = session;
    call.json_body = std::move(body);
    auto answer = call_server(access.base_url, call, access.kind);
    if (!answer) return std::unexpected(std::move(answer.error()));
    // The status is judged before the body, so only a 200 answer is read as a sync answer. The
    // text made here is what callers compare to recognise a refusal, so it must be returned
    // without additions.
    if (answer->status != 200) return std::unexpected(refusal_message(refusal_code(*answer), access.kind));
    if (answer->body_state == ServerAnswer::Body::TooLong)
        return std::unexpected(nonsense_answer_message("the answer is larger than 10 MiB", access.kind));
    auto read = read_sync_answer(answer->readable_text());
    if (!read) return std::unexpected(nonsense_answer_message(read.error(), access.kind));
    return std::move(*read);
}

// The sync clock follows the server's: offset = old offset - now + server time, wrapping.
void follow_server_clock(Sync& sync, std::int64_t server_time) {
    // read_sync_clock takes the guarded offset itself, so it is called before any guard is held
    // here. With an old offset of 200, a clock reading of 1200 and a server time of 1500, the new
    // offset is 500: it grows by the 300 ms the clock was behind.
    const std::int64_t now = read_sync_clock(sync.clock_offset());
    std::int64_t old = 0;
    if (auto guard = sync.clock_offset().lock()) old = **guard;
    // The sum is done in unsigned 64 bits because the server time may be any signed 64-bit number;
    // signed overflow is undefined, unsigned arithmetic wraps.
    if (auto guard = sync.clock_offset().lock()) {
        **guard = static_cast<std::int64_t>(static_cast<std::uint64_t>(old) - static_cast<std::uint64_t>(now) +
                                            static_cast<std::uint64_t>(server_time));
    }
}

// What one request was built from. Both parts are needed again after the answer: meta to see
// whether the settings changed meanwhile, pushed to apply the answer and to detect a batch that
// does not shrink.
struct PassStart {
    std::vector<SyncRecord> pushed;
    SyncMeta meta;
};

// What an applied answer leaves for the rest of the pass.
struct Applied {
    // Set from the result of apply_pulled_changes; when true, a report with its changed flag set
    // follows once the lock is released.
    bool changed = false;
    // Whether another pass is needed, because the server holds more or new dirty records are
    // waiting.
    bool again = false;
};

}  // namespace

// download_all is written only when an answer is accepted for applying; an early return or a
// dropped answer leaves the caller's value as it was.
std::expected<SyncStatus, std::string> exchange_records(const SyncContext& context, bool& download_all) {
    PoisonMutex<Library>& shared = *context.library;
    SyncMeta first;
    {
        // The settings are moved out of this block so that loading the session happens with the
        // library unlocked.
        auto library = lock_library(shared);
        if (!library) return std::unexpected(std::move(library.error()));
        auto meta = with_error_text(load_sync_meta((*library)->connection));
        if (!meta) return std::unexpected(std::move(meta.error()));
        first = std::move(*meta);
    }
    if (first.off) return SyncOff{};
    const AccountAccess access = context.account();
    auto session = access.load_session();
    if (!session) return std::unexpected(std::move(session.error()));
    if (!*session) return SyncUnavailable{};

    // A library without a stored account is joining. Its refresh is put off until the answer has
    // arrived, because the snapshot and the account must be stored first.
    bool joining = !first.account;
    if (!joining) {
        auto library = lock_library(shared);
        if (!library) return std::unexpected(std::move(library.error()));
        if (auto refreshed = with_error_text(refresh_sync_store(**library, context.clock())); !refreshed)
            return std::unexpected(std::move(refreshed.error()));
    }

    for (;;) {
        PassStart pass;
        {
            auto library = lock_library(shared);
            if (!library) return std::unexpected(std::move(library.error()));
            // A joining library sends an empty batch; its own records go out in a later pass,
            // after the store has been refreshed.
            if (!joining) {
                auto batch = with_error_text(dirty_sync_items((*library)->connection));
                if (!batch) return std::unexpected(std::move(batch.error()));
                pass.pushed = std::move(*batch);
            }
            // Loaded under the same lock as the batch, so the records and the settings sent with
            // them describe one state of the store.
            auto meta = with_error_text(load_sync_meta((*library)->connection));
            if (!meta) return std::unexpected(std::move(meta.error()));
            pass.meta = std::move(*meta);
        }
        // Sync may have been switched off since the first check or during an earlier pass, so this
        // is tested in every pass.
        if (pass.meta.off) return SyncOff{};
        // A routine check with nothing to push raises no working status, and a status that is
        // already working is not replaced, so its progress numbers are kept.
        if ((!pass.pushed.empty() || joining) && !std::holds_alternative<SyncWorking>(current_sync_status(*context.sync)))
            context.report(SyncWorking{0, 0}, false);

        auto answer = post_sync(access, **session,
                                sync_request_body(pass.meta.account, pass.pushed, pass.meta.library,
                                                  joining ? 0 : pass.meta.cursor));
        if (!answer) {
            // The session is forgotten only on the logged-out refusal. If forgetting fails, that
            // error is returned in place of the refusal.
            if (answer.error() == kLoggedOutText) {
                if (auto forgotten = access.forget_session(); !forgotten)
                    return std::unexpected(std::move(forgotten.error()));
            }
            return std::unexpected(std::move(answer.error()));
        }
        // This comes before the answer is applied because the refresh and the apply step below
        // read context.clock(), which should already follow the server. It happens even if the
        // answer is dropped afterwards.
        follow_server_clock(*context.sync, answer->time);

        Applied applied;
        {
            auto library = lock_library(shared);
            if (!library) return std::unexpected(std::move(library.error()));
            Library& open = **library;
            // Read under the same lock as the writes below, so the settings cannot change through
            // the shared library between this check and the apply step.
            auto fresh = with_error_text(load_sync_meta(open.connection));
            if (!fresh) return std::unexpected(std::move(fresh.error()));
            // Sync switched off or the store reset while the request was out: drop the answer.
            if (*fresh != pass.meta) return current_sync_status(*context.sync);
            // The order matters: the snapshot must precede every change, and the account is stored
            // only once it has succeeded. If the snapshot fails, the library still has no account
            // and the next exchange joins again.
            if (joining) {
                if (auto copied = with_error_text(snapshot_before_sync(open)); !copied)
                    return std::unexpected(std::move(copied.error()));
                if (auto stored = with_error_text(store_sync_account(open.connection, answer->account)); !stored)
                    return std::unexpected(std::move(stored.error()));
                if (auto refreshed = with_error_text(refresh_sync_store(open, context.clock())); !refreshed)
                    return std::unexpected(std::move(refreshed.error()));
            }
            if (pass.meta.library != answer->library) {
                if (auto stored = with_error_text(store_sync_library(open.connection, answer->library)); !stored)
                    return std::unexpected(std::move(stored.error()));
            }
            download_all = answer->ends;
            auto changed = with_error_text(apply_pulled_changes(open, pass.pushed, answer->items, answer->cursor, context.clock()));
            if (!changed) return std::unexpected(std::move(changed.error()));
            applied.changed = *changed;
            // When the server has more to send, another pass is certain and the dirty records are
            // collected at its start.
            if (answer->more) {
                applied.again = true;
            } else {
                // Records the server cannot take (an unknown kind, a dirty name without its
                // field) stay dirty; the same batch again would be sent without end.
                auto next = with_error_text(dirty_sync_items(open.connection));
                if (!next) return std::unexpected(std::move(next.error()));
                // If record A was pushed and only the same A is still dirty, the loop ends; if B
                // was edited meanwhile, the batches differ and another pass runs. After a joining
                // pass the pushed batch is empty, so anything dirty leads to another pass.
                applied.again = !next->empty() && *next != pass.pushed;
            }
        }
        if (applied.changed) context.report(current_sync_status(*context.sync), true);
        if (!applied.again) break;
        // The account is stored by now, so the next pass pushes and uses the stored cursor.
        joining = false;
    }
    // The clock is in milliseconds and the status holds whole seconds: 1500 gives 1. A negative
    // clock becomes 0, since the unsigned cast would make it a huge time.
    const std::int64_t clock = context.clock();
    return SyncDone{clock < 0 ? 0 : static_cast<std::uint64_t>(clock / 1000), std::nullopt};
}

}  // namespace lekta::app
