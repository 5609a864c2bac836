// The whole-library listing on a large library: 20,000 books and 30,000 files, listed with no
// filter and with a two-word query. Run: build/bench/query_books_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/library/book_query.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"
#include "large_library.hpp"

namespace {

using namespace lekta;

// A library in a temporary folder, filled once for every benchmark of the run.
class BenchLibrary {
public:
    BenchLibrary() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lekta-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        auto opened = open_library(folder_);
        if (!opened) throw std::runtime_error(opened.error().message);
        shared_ = std::move(*opened);
        bench::fill_large_library(**shared_->lock());
    }
    ~BenchLibrary() {
        shared_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    SharedLibrary& shared() { return shared_; }

private:
    std::filesystem::path folder_;
    SharedLibrary shared_;
};

BenchLibrary& bench_library() {
    static BenchLibrary library;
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
