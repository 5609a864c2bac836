// The sync journal on a large library: 20,000 books, 30,000 files and a cover file for half of
// the books. The first recording of the whole library (a library synced for the first time),
// and the work every sync pass does under the library lock once the journal is saved: loading
// it and recording a library that has not changed. Run: build/bench/sync_journal_bench

#include <benchmark/benchmark.h>

#include "core/sync/record_changes.hpp"
#include "core/sync/library_snapshot.hpp"
#include "core/sync/sync_store.hpp"
#include "large_library.hpp"

namespace {

using namespace lekta;

constexpr std::int64_t kStamp = 1'800'000'000'000;

bench::LargeLibraryFolder& bench_library() {
    static bench::LargeLibraryFolder library({.covers = true});
    return library;
}

// Loads the journal and records the library in one transaction; saves when asked.
CoreResult<std::size_t> load_and_record(Library& library, bool save) {
    auto transaction = Transaction::begin(library.connection);
    if (!transaction) return std::unexpected(transaction.error());
    auto store = load_sync_items(library.connection, library.folder);
    if (!store) return std::unexpected(store.error());
    if (auto recorded = record_local_changes(*store, library.connection, kStamp); !recorded) {
        return std::unexpected(recorded.error());
    }
    std::size_t changed = 0;
    for (const auto& [id, item] : store->items) changed += item.changed;
    if (save) {
        if (auto saved = save_sync_item(*store, library.connection); !saved) return std::unexpected(saved.error());
    }
    if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
    return changed;
}

void BM_FirstRecording(benchmark::State& state) {
    auto guard = bench_library().shared()->lock();
    std::size_t changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!(*guard)->connection.execute_batch("DELETE FROM sync_items; DELETE FROM sync_covers")) {
            state.SkipWithError("cannot empty the journal");
            return;
        }
        state.ResumeTiming();
        auto recorded = load_and_record(**guard, true);
        if (!recorded) {
            state.SkipWithError(recorded.error().message.c_str());
            return;
        }
        changed = *recorded;
    }
    state.counters["items"] = static_cast<double>(changed);
}

void BM_UnchangedRecording(benchmark::State& state) {
    auto guard = bench_library().shared()->lock();
    if (!load_and_record(**guard, true)) {
        state.SkipWithError("first recording failed");
        return;
    }
    std::size_t changed = 0;
    for (auto _ : state) {
        auto recorded = load_and_record(**guard, false);
        if (!recorded) {
            state.SkipWithError(recorded.error().message.c_str());
            return;
        }
        changed = *recorded;
    }
    state.counters["changed"] = static_cast<double>(changed);
}

// The two halves of a pass: reading the saved journal, and reading the library.
void BM_LoadJournal(benchmark::State& state) {
    auto guard = bench_library().shared()->lock();
    if (!load_and_record(**guard, true)) {
        state.SkipWithError("first recording failed");
        return;
    }
    for (auto _ : state) {
        auto store = load_sync_items((*guard)->connection, (*guard)->folder);
        if (!store) {
            state.SkipWithError(store.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(store);
    }
}

void BM_LibrarySnapshot(benchmark::State& state) {
    auto guard = bench_library().shared()->lock();
    for (auto _ : state) {
        auto snapshot = library_snapshot((*guard)->connection, (*guard)->folder);
        if (!snapshot) {
            state.SkipWithError(snapshot.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(snapshot);
    }
}

BENCHMARK(BM_FirstRecording)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnchangedRecording)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadJournal)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LibrarySnapshot)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
