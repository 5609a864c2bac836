/*
 * Feeds jobs from one queue to a fixed set of detached threads started by the constructor. One
 * mutex guards the queue and the closing flag, and no job runs while it is held. Jobs start in the
 * order they arrive, but may finish in another.
 */
#include "app/dispatch/book_read_queue.hpp"

#include <thread>

namespace lekta::app {

struct BookReadQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool closing = false;
};

namespace {

void work(std::shared_ptr<BookReadQueue::State> state) {
    std::unique_lock lock(state->mutex);
    while (true) {
        state->wake.wait(lock, [&] { return !state->jobs.empty() || state->closing; });
        // Checked before the queue is touched: once closing is set the queue has been cleared, and
        // front() on it would be undefined.
        if (state->closing) return;
        auto job = std::move(state->jobs.front());
        state->jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // whatever the job captured goes before the next one starts
        lock.lock();
    }
}

}  // namespace

BookReadQueue::BookReadQueue(std::size_t workers) : state_(std::make_shared<State>()) {
    for (std::size_t i = 0; i < workers; ++i) std::thread(work, state_).detach();
}

BookReadQueue::~BookReadQueue() {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    state_->jobs.clear();
    state_->wake.notify_all();
}

BookReadQueue& BookReadQueue::shared() {
    // Never destroyed: reads may still run while the process exits.
    static auto* queue = new BookReadQueue();
    return *queue;
}

void BookReadQueue::submit(std::function<void()> job) {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    // If every worker is busy this wakes nobody, and the job is still found: a worker tests the
    // queue before it sleeps.
    state_->wake.notify_one();
}

}  // namespace lekta::app
