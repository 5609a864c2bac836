// Importing a calibre library of 1,000 books through the dispatcher with import_calibre,
// against importing the same book files one by one with import_book, each into an empty
// library. The calibre library comes from LEKTA_CALIBRE_CORPUS; bench/calibre-import-bench
// makes one with calibredb and runs this.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/calibre/calibre_commands.hpp"
#include "app/commands/import_commands.hpp"
#include "core/base/json_writer.hpp"
#include "core/calibre/calibre_files.hpp"
#include "import_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lekta;
using namespace lekta::app;

struct CalibreCorpus {
    fs::path folder;
    std::vector<fs::path> files;  // every book file in the library's book folders
};

// Scans the folder on the first call and keeps the result, so both benchmarks import the same
// list. A missing variable throws before anything is measured.
const CalibreCorpus& corpus() {
    static const CalibreCorpus loaded = [] {
        const char* folder = std::getenv("LEKTA_CALIBRE_CORPUS");
        if (!folder) throw std::runtime_error("set LEKTA_CALIBRE_CORPUS to a calibre library folder");
        CalibreCorpus c;
        c.folder = folder;
        for (const auto& item : fs::recursive_directory_iterator(c.folder)) {
            // The rank from calibre_file_rank decides what counts as a book file; names ranked 8
            // or higher are left out.
            if (item.is_regular_file() && calibre_file_rank(item.path().filename().native()) < 8) {
                c.files.push_back(item.path());
            }
        }
        // Directory iteration has no specified order; sorting gives the one-by-one import the same
        // sequence on every run.
        std::sort(c.files.begin(), c.files.end());
        return c;
    }();
    return loaded;
}

std::string path_args(const fs::path& path) {
    JsonWriter args;
    args.begin_object().key("path").string(path.native()).end_object();
    return args.take();
}

// kIsRate divides the total by the elapsed time: 3 iterations of 1,000 books in 60 s show as 50
// books/s.
void set_rate(benchmark::State& state, std::size_t books) {
    state.counters["books/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(books), benchmark::Counter::kIsRate);
}

// Both benchmarks get the same command table, so their dispatching differs only in the commands
// called.
Dispatcher import_dispatcher() {
    auto table = std::make_shared<CommandTable>();
    register_import_commands(*table);
    register_calibre_commands(*table);
    return Dispatcher(table);
}

void BM_ImportBookOneByOne(benchmark::State& state) {
    const CalibreCorpus& c = corpus();
    Dispatcher dispatcher = import_dispatcher();
    // The corpus is already loaded here, so scanning its folder is no part of the measured import.
    bench::time_in_empty_library(state, dispatcher, [&] {
        for (const auto& file : c.files) bench::dispatch_json(dispatcher, "import_book", path_args(file));
    });
    set_rate(state, c.files.size());
}

void BM_ImportCalibre(benchmark::State& state) {
    const CalibreCorpus& c = corpus();
    Dispatcher dispatcher = import_dispatcher();
    bench::time_in_empty_library(state, dispatcher, [&] {
        const std::string report = bench::dispatch_json(dispatcher, "import_calibre", path_args(c.folder));
        // The report must contain an empty error list, or the run stops: an import that skipped
        // books would otherwise look fast.
        if (report.find("\"errors\":[]") == std::string::npos) throw std::runtime_error("import errors: " + report);
    });
    // Uses the same file count as the one-by-one benchmark, so the two rates compare directly.
    set_rate(state, c.files.size());
}

// Importing waits on the disk, which CPU time would not show, hence real time.
BENCHMARK(BM_ImportBookOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportCalibre)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
