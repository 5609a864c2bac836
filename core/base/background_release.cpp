#include "core/base/background_release.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace lekta {

void release_in_background(std::shared_ptr<const void> held) {
    // Another holder keeps it alive: dropping this hold costs nothing worth a thread.
    if (!held || held.use_count() > 1) return;
    try {
        std::thread([last = std::move(held)]() mutable { last.reset(); }).detach();
    } catch (const std::system_error&) {
        // No thread: the hold went with the thread's unstarted task, here.
    }
}

}  // namespace lekta
