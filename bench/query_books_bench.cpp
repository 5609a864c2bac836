// The whole-library listing on a large library: 20,000 books and 30,000 files, listed with no
// filter and with a two-word query. Run: build/bench/query_books_bench

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/library/book_query.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"
#include "large_library.hpp"

namespace {

using namespace lekta;

bench::LargeLibraryFolder& bench_library() {
    static bench::LargeLibraryFolder library;
    return library;
}

void run_query(benchmark::State& state, const Filter& filter) {
    auto guard = bench_library().shared()->lock();
    std::size_t found = 0;
    for (auto _ : state) {
        auto books = query_books(**guard, filter);
        if (!books) {
            state.SkipWithError(books.error().message.c_str());
            return;
        }
        found = books->size();
        benchmark::DoNotOptimize(books);
    }
    state.counters["books"] = static_cast<double>(found);
}

void BM_QueryBooksNoFilter(benchmark::State& state) { run_query(state, Filter{}); }

void BM_QueryBooksTwoWords(benchmark::State& state) {
    Filter filter;
    filter.query = "Lantern marlow";
    run_query(state, filter);
}

BENCHMARK(BM_QueryBooksNoFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryBooksTwoWords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
