// The backup's work that does not copy files, on a library of 20,000 books: the plan made under
// the library lock, and reading the manifest of such a backup back. The peak resident size of
// the process is reported after each. Run: build/bench/backup_manifest_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/backup/backup_manifest.hpp"
#include "core/backup/backup_plan.hpp"
#include "core/db/library.hpp"
#include "large_library.hpp"

namespace {

using namespace lekta;

bench::LargeLibraryFolder& bench_library() {
    static bench::LargeLibraryFolder library;
    return library;
}

double peak_rss_mb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_PlanBackup(benchmark::State& state) {
    auto guard = bench_library().shared()->lock();
    for (auto _ : state) {
        auto plan = plan_backup(**guard, nlohmann::json::object());
        if (!plan) {
            state.SkipWithError(plan.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(plan);
    }
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_PlanBackup)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadManifest(benchmark::State& state) {
    std::string text;
    {
        auto guard = bench_library().shared()->lock();
        auto plan = plan_backup(**guard, nlohmann::json::object());
        if (!plan) {
            state.SkipWithError(plan.error().message.c_str());
            return;
        }
        text = manifest_to_pretty_json(plan->manifest);
    }
    const double before = peak_rss_mb();
    for (auto _ : state) {
        auto manifest = read_manifest_text(text);
        if (!manifest) {
            state.SkipWithError(manifest.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(manifest);
    }
    state.counters["manifest_mb"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_mb_before"] = before;
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_ReadManifest)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
