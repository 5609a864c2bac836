// The whole-library listing on a large library: 20,000 books and 30,000 files, listed with no
// filter and with a two-word query. Run: build/bench/query_books_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/book_query.hpp"
#include "core/library.hpp"
#include "core/records.hpp"
#include "core/sha256.hpp"

namespace {

using namespace lekta;

constexpr int kBooks = 20'000;

const char* const kWords[] = {"lantern", "harbour", "silver", "winter", "garden", "river", "shadow", "glass",
                              "empire", "letters", "storm", "orchard", "machine", "island", "night", "voyage"};
const char* const kNames[] = {"Marlow", "Varenne", "Okafor", "Lindqvist", "Brook", "Tanaka", "Novak", "Duarte",
                              "Haddad", "Ferreira", "Kowalski", "Nguyen", "O'Brien", "Sato", "Müller", "Émile"};

void check(const CoreResult<std::int64_t>& result) {
    if (!result) throw std::runtime_error(result.error().message);
}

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
        fill();
    }
    ~BenchLibrary() {
        shared_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    SharedLibrary& shared() { return shared_; }

private:
    void fill() {
        auto guard = shared_->lock();
        Database& db = (*guard)->connection;
        if (!db.execute_batch("BEGIN")) throw std::runtime_error("begin");
        for (int i = 0; i < kBooks; ++i) {
            Metadata m;
            m.title = std::string("The ") + kWords[i % 16] + " of the " + kWords[(i / 16) % 16] + " " + std::to_string(i);
            m.authors = {std::string("A. ") + kNames[i % 16]};
            if (i % 3 == 0) m.authors.push_back(std::string("B. ") + kNames[(i / 3) % 16]);
            if (i % 4 == 0) {
                m.series = std::string(kWords[(i / 4) % 16]) + " cycle";
                m.series_index = static_cast<double>(i % 7);
            }
            m.tags = {kWords[(i * 7) % 16], "fiction"};
            m.language = "en";
            m.publisher = "Harbour Press";
            m.description = "A long description of the book that a reader might write, number " + std::to_string(i) + ".";
            m.identifiers = {"isbn:978" + std::to_string(1000000000 + i)};
            m.published = "1965-08-01";
            const std::string uuid = "00000000-0000-4000-8000-" + std::to_string(100000000000LL + i);
            check(db.execute("INSERT INTO books (uuid, metadata, starred, status, rating) VALUES (?1, ?2, ?3, ?4, ?5)",
                             uuid, metadata_to_json(m), std::int64_t{i % 5 == 0}, "reading", std::int64_t{i % 6}));
            const std::int64_t id = db.last_insert_rowid();
            // Half of the books have two files: 30,000 files in all.
            for (int f = 0; f < (i % 2 == 0 ? 2 : 1); ++f) {
                const std::string sha = sha256_hex(std::to_string(i) + "/" + std::to_string(f));
                check(db.execute(
                    "INSERT INTO files (book_id, format, protection, path, size, sha256) VALUES (?1, ?2, 'none', ?3, ?4, ?5)",
                    id, f == 0 ? "epub" : "pdf", "books/" + sha.substr(0, 2) + "/" + sha + (f == 0 ? ".epub" : ".pdf"),
                    std::int64_t{100000 + i}, sha));
            }
        }
        if (!db.execute_batch("COMMIT")) throw std::runtime_error("commit");
    }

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
