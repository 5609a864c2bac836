#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lekta::app {

// How many entries of open books are read at once; the others wait in the queue.
inline constexpr std::size_t kBookReadWorkers = 4;

// Runs the reads of open books' entries (read_book_file and the book: scheme) on a fixed
// number of threads, in the order they arrive. Unlike the blocking pool it never grows: a
// chapter that names one large entry hundreds of times costs a few reads at a time, not a
// thread and a buffer for each. Nothing here takes the library lock, so a queued read never
// waits behind one that does.
class BookReadQueue {
public:
    explicit BookReadQueue(std::size_t workers = kBookReadWorkers);
    BookReadQueue(const BookReadQueue&) = delete;
    BookReadQueue& operator=(const BookReadQueue&) = delete;
    // Threads are detached and keep the shared state alive; queued reads are dropped and a
    // running one is abandoned, as with the blocking pool.
    ~BookReadQueue();

    void submit(std::function<void()> job);

    // The process-wide queue of the application.
    static BookReadQueue& shared();

    struct State;  // shared with the worker threads

private:
    std::shared_ptr<State> state_;
};

}  // namespace lekta::app
