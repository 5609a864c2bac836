#pragma once

// The background sync task: one thread that runs a round, then waits for a wake-up or for
// the round interval, for as long as the process lives.

#include <chrono>
#include <functional>
#include <memory>

#include "app/dispatch/sync_state.hpp"
#include "app/sync/sync_context.hpp"

namespace lekta::app {

// One sync round. It reports its own failures through the sync status; an exception that
// escapes it is a bug, written to stderr as "sync stopped: {what}" before the task goes on.
using SyncRound = std::function<void()>;

// The longest wait between two rounds when nothing wakes the task.
inline constexpr std::chrono::milliseconds kSyncRoundInterval = std::chrono::seconds(300);

// Runs forever: a round (none while `round` is empty), then a wait on the wake-up signal of
// `sync` for at most `interval` from the round's end. A wake-up given during a round starts
// the next round as soon as the round has ended.
[[noreturn]] void sync_loop(Sync& sync, const SyncRound& round, std::chrono::milliseconds interval);

// Starts the loop on a detached thread of its own and returns at once. The thread keeps its
// own handle to `Sync`; nothing stops it before the process ends.
void start_sync_task(std::shared_ptr<Sync> sync, SyncRound round,
                     std::chrono::milliseconds interval = kSyncRoundInterval);

// The task of the program: sync_round_blocking on the context, the first round at once.
void start_sync_task(SyncContext context, std::chrono::milliseconds interval = kSyncRoundInterval);

}  // namespace lekta::app
