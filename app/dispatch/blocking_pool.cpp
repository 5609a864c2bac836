/*
 * Queues jobs under one mutex and runs them on detached threads that are started only when too few
 * are idle. Each thread takes jobs until the queue is empty, then waits up to the idle limit
 * before it ends. Threads own the state jointly with the pool, so destroying the pool only tells
 * them to stop.
 */
#include "app/dispatch/blocking_pool.hpp"

#include <thread>

#include "core/base/c_locale.hpp"

namespace lekta::app {

struct BlockingPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    // Threads inside the wait, including ones already notified that have not yet taken the lock
    // again.
    std::size_t idle = 0;
    bool closing = false;
    std::chrono::milliseconds idle_limit;
};

namespace {

void work(std::shared_ptr<BlockingPool::State> state);

}  // namespace

BlockingPool::BlockingPool(std::chrono::milliseconds idle_limit) : state_(std::make_shared<State>()) {
    state_->idle_limit = idle_limit;
}

BlockingPool::~BlockingPool() {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    state_->wake.notify_all();
}

BlockingPool& BlockingPool::shared() {
    // Never destroyed: work may still run while the process exits.
    static auto* pool = new BlockingPool();
    return *pool;
}

void BlockingPool::submit(std::function<void()> job) {
    std::unique_lock lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    // A notified thread still counts as idle until it wakes, so the jobs queued ahead are set
    // against the idle count. With one idle thread, a first job gives 1 > 0 and wakes it; a second
    // submitted before it wakes gives 1 > 1 and starts a new thread.
    if (state_->idle > state_->jobs.size() - 1) {
        state_->wake.notify_one();
        return;
    }
    lock.unlock();
    std::thread(work, state_).detach();
}

namespace {

void work(std::shared_ptr<BlockingPool::State> state) {
    // Error texts built here reach the page, which translates the English ones.
    use_c_locale_on_this_thread();
    std::unique_lock lock(state->mutex);
    while (true) {
        if (!state->jobs.empty()) {
            auto job = std::move(state->jobs.front());
            state->jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
            continue;
        }
        // Reached only with an empty queue, so jobs already queued still run after the pool
        // closes.
        if (state->closing) return;
        ++state->idle;
        bool woken = state->wake.wait_for(lock, state->idle_limit,
                                          [&] { return !state->jobs.empty() || state->closing; });
        --state->idle;
        // A false result means the limit passed with no job queued; the lock is still held, so no
        // job can slip in unseen before this thread leaves.
        if (!woken) return;
    }
}

}  // namespace

}  // namespace lekta::app
