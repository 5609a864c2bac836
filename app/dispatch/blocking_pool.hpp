#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lekta::app {

// Runs blocking work (database, disk, network) off the UI thread. It grows on demand: a job
// that waits for a lock never keeps another job from starting, since a job that finds no idle
// thread gets a new one. Threads that stay idle for a while end by themselves.
class BlockingPool {
public:
    explicit BlockingPool(std::chrono::milliseconds idle_limit = std::chrono::seconds(30));
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    // Threads are detached and keep the shared state alive; work still running at exit is
    // abandoned, as the process ends without joining it.
    ~BlockingPool();

    void submit(std::function<void()> job);

    // The process-wide pool of the application.
    static BlockingPool& shared();

    struct State;  // shared with the worker threads

private:
    std::shared_ptr<State> state_;
};

}  // namespace lekta::app
