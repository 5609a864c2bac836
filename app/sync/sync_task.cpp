/*
 * Repeats a sync round and a wait on one detached thread, catching exceptions around each round so
 * that the loop goes on.
 */
#include "app/sync/sync_task.hpp"

#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "app/sync/sync_round.hpp"
#include "core/base/c_locale.hpp"

namespace lekta::app {

namespace {

void run_round(const SyncRound& round) {
    // Calling an empty std::function would throw std::bad_function_call.
    if (!round) return;
    try {
        round();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sync stopped: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "sync stopped: unknown failure\n");
    }
}

}  // namespace

void sync_loop(Sync& sync, const SyncRound& round, std::chrono::milliseconds interval) {
    for (;;) {
        run_round(round);
        sync.wake_signal().wait_for(interval);
    }
}

void start_sync_task(std::shared_ptr<Sync> sync, SyncRound round, std::chrono::milliseconds interval) {
    std::thread([sync = std::move(sync), round = std::move(round), interval] {
        // Must run on the new thread itself, before the first round.
        use_c_locale_on_this_thread();
        sync_loop(*sync, round, interval);
    }).detach();
}

void start_sync_task(SyncContext context, std::chrono::milliseconds interval) {
    // Copied out first, because the call below moves context into the lambda and the order in
    // which arguments are evaluated is not fixed.
    auto sync = context.sync;
    start_sync_task(std::move(sync), [context = std::move(context)] { sync_round_blocking(context); }, interval);
}

}  // namespace lekta::app
