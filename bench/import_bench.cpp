// Importing a folder of book files into an empty library through the dispatcher, one
// import_book call after another as the page makes them, against the plain cost of copying
// and hashing the same bytes with cp and sha256sum. The folder comes from LEKTA_IMPORT_CORPUS;
// bench/import-bench makes one and runs this.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dispatch/dispatcher.hpp"
#include "app/commands/import_commands.hpp"
#include "core/base/json_writer.hpp"
#include "core/db/library.hpp"
#include "import_run.hpp"
#include "program_heap_main.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lekta;
using namespace lekta::app;

struct Corpus {
    fs::path folder;
    std::vector<fs::path> files;
    std::uint64_t bytes = 0;
};

const Corpus& corpus() {
    static const Corpus loaded = [] {
        const char* folder = std::getenv("LEKTA_IMPORT_CORPUS");
        if (!folder) throw std::runtime_error("set LEKTA_IMPORT_CORPUS to a folder of book files");
        Corpus c;
        c.folder = folder;
        for (const auto& item : fs::directory_iterator(c.folder)) {
            if (!item.is_regular_file()) continue;
            c.files.push_back(item.path());
            c.bytes += item.file_size();
        }
        std::sort(c.files.begin(), c.files.end());
        return c;
    }();
    return loaded;
}

void set_rates(benchmark::State& state, const Corpus& c) {
    const auto runs = static_cast<double>(state.iterations());
    state.counters["books/s"] = benchmark::Counter(runs * static_cast<double>(c.files.size()), benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(runs * static_cast<double>(c.bytes) / 1e6, benchmark::Counter::kIsRate);
}

void BM_ImportThroughDispatcher(benchmark::State& state) {
    const Corpus& c = corpus();
    auto table = std::make_shared<CommandTable>();
    register_import_commands(*table);
    Dispatcher dispatcher(table);
    bench::time_in_empty_library(state, dispatcher, [&] {
        std::size_t created = 0;
        for (const auto& file : c.files) {
            JsonWriter args;
            args.begin_object().key("path").string(file.native()).end_object();
            if (bench::dispatch_json(dispatcher, "import_book", args.text()).find("\"created\":true") != std::string::npos) {
                ++created;
            }
        }
        if (created != c.files.size()) throw std::runtime_error("some files were not new books");
    });
    set_rates(state, c);
}

std::string quoted(const fs::path& path) {
    std::string out = "'";
    for (char ch : path.string()) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// The floor: cp reads and writes every byte, sha256sum reads and hashes every byte, and sync
// makes each copy and the folder naming them durable, as an import does for every book.
void BM_CopyAndHashBaseline(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        state.PauseTiming();
        auto destination = std::make_unique<bench::ScratchFolder>();
        state.ResumeTiming();
        const std::string command = "cp -- " + quoted(c.folder) + "/* " + quoted(destination->path) +
                                    "/ && sha256sum -- " + quoted(c.folder) + "/* > /dev/null && sync -- " +
                                    quoted(destination->path) + "/* " + quoted(destination->path);
        if (std::system(command.c_str()) != 0) throw std::runtime_error("cp or sha256sum failed");
        state.PauseTiming();
        destination.reset();
        state.ResumeTiming();
    }
    set_rates(state, c);
}

BENCHMARK(BM_CopyAndHashBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportThroughDispatcher)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

LEKTA_BENCHMARK_MAIN_WITH_PROGRAM_HEAP()
