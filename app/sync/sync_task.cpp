#include "app/sync/sync_task.hpp"

#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "core/base/c_locale.hpp"

namespace lekta::app {

namespace {

void run_round(const SyncRound& round) {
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

void sync_loop(Sync& sync, const SyncRound& round) {
    for (;;) {
        run_round(round);
        sync.wake_signal().wait_for(kSyncRoundInterval);
    }
}

void start_sync_task(SharedLibrary library, std::shared_ptr<Sync> sync, SyncRound round) {
    std::thread([library = std::move(library), sync = std::move(sync), round = std::move(round)] {
        use_c_locale_on_this_thread();
        sync_loop(*sync, round);
    }).detach();
}

}  // namespace lekta::app
