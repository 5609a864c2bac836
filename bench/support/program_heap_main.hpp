#pragma once

// The main of a benchmark whose measured code runs as in the program, with the heap keeping
// freed memory as the program's does.

#include <benchmark/benchmark.h>

#include "core/base/heap_policy.hpp"

#define LEKTA_BENCHMARK_MAIN_WITH_PROGRAM_HEAP()                            \
    int main(int argc, char** argv) {                                        \
        lekta::keep_freed_memory();                                          \
        benchmark::Initialize(&argc, argv);                                  \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;    \
        benchmark::RunSpecifiedBenchmarks();                                 \
        benchmark::Shutdown();                                               \
        return 0;                                                            \
    }
