// Inspecting a 200 MB book file (read whole, hashed) against sha256sum on the same file.
// Prints both rates and their ratio at the end; the inspection should reach at least 0.8
// of sha256sum's rate. The file is made once (LEKTA_BENCH_FILE, default in /tmp) and kept.

#include "core/books/format.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Both the size the file must have to be reused and the bytes counted per iteration, so the two
// benchmarks' rates rest on the same amount of work.
constexpr std::uintmax_t kFileBytes = 200ull * 1000 * 1000;

// A file of exactly the right size is reused without checking its content; one of any other size,
// such as a half-written one, is truncated and written again.
std::filesystem::path bench_file() {
    const char* env = std::getenv("LEKTA_BENCH_FILE");
    std::filesystem::path path = env && *env ? env : "/tmp/lekta-inspect-bench.bin";
    std::error_code ec;
    // With an error code, a missing file gives the largest uintmax_t instead of throwing, so it
    // fails the comparison and is created below.
    if (std::filesystem::file_size(path, ec) == kFileBytes) return path;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1 << 16);
    std::uintmax_t written = 0;
    while (written < kFileBytes) {
        for (auto& word : block) word = random();
        // A block holds 65,536 words of 8 bytes, 524,288 bytes; after 381 full blocks the last
        // write is cut to 246,272 bytes.
        const auto n = std::min<std::uintmax_t>(block.size() * sizeof(std::uint64_t), kFileBytes - written);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
    return path;
}

void BM_InspectBookFile(benchmark::State& state) {
    // Fetched ahead of the loop, so making the file is not timed.
    const auto path = bench_file();
    for (auto _ : state) {
        auto inspected = lekta::inspect_book_file(path);
        if (!inspected) {
            state.SkipWithError("inspection failed");
            break;
        }
        benchmark::DoNotOptimize(inspected->sha256);
    }
    // This becomes the bytes_per_second counter that RateReporter collects.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_InspectBookFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Sha256sumProcess(benchmark::State& state) {
    const auto command = "sha256sum '" + bench_file().string() + "' >/dev/null";
    for (auto _ : state) {
        // The time includes starting the shell and the sha256sum process.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sha256sum failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
// The hashing runs in a child process, whose CPU time is not this process's, so the rate needs
// wall-clock time.
BENCHMARK(BM_Sha256sumProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The console report, plus the rate of each benchmark kept for the closing comparison.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The options set at registration are part of a benchmark's name: changing MinTime or
    // UseRealTime there means changing these keys, or the comparison is silently left out. The
    // same happens when a filter excludes either benchmark.
    const auto ours = reporter.rates.find("BM_InspectBookFile/min_time:2.000/real_time");
    const auto theirs = reporter.rates.find("BM_Sha256sumProcess/min_time:2.000/real_time");
    if (ours != reporter.rates.end() && theirs != reporter.rates.end() && theirs->second > 0) {
        std::printf("inspect_book_file %.0f MB/s, sha256sum %.0f MB/s, ratio %.2f (target at least 0.80)\n",
                    ours->second / 1e6, theirs->second / 1e6, ours->second / theirs->second);
    }
    benchmark::Shutdown();
    return 0;
}
