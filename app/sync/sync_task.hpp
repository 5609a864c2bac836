#pragma once

// The background sync task: one thread that runs a round, then waits for a wake-up or for
// the round interval, for as long as the process lives.

#include <chrono>
#include <functional>
#include <memory>

#include "app/dispatch/sync_state.hpp"
#include "core/db/library.hpp"

namespace lekta::app {

// One sync round. It reports its own failures through the sync status; an exception that
// escapes it is a bug, written to stderr as "sync stopped: {what}" before the task goes on.
using SyncRound = std::function<void()>;

// The longest wait between two rounds when nothing wakes the task.
inline constexpr std::chrono::milliseconds kSyncRoundInterval = std::chrono::seconds(300);

// Runs forever: a round (none while `round` is empty), then a wait on the wake-up signal of
// `sync` for at most kSyncRoundInterval. A wake-up given during a round starts the next
// round as soon as the round has ended.
[[noreturn]] void sync_loop(Sync& sync, const SyncRound& round);

// Starts the sync task on a detached thread of its own and returns at once. The task keeps
// its own handles to the library and to `Sync`; nothing stops it before the process ends.
void start_sync_task(SharedLibrary library, std::shared_ptr<Sync> sync, SyncRound round = {});

}  // namespace lekta::app
