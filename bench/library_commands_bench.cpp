// list_books and facets through the dispatcher, JSON answer included, on a library of 20,000
// books and 30,000 files. Targets: list_books under 150 ms, facets under 100 ms.
// Run: build/bench/library_commands_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

#include "app/book_record_json.hpp"
#include "app/dispatcher.hpp"
#include "app/library_commands.hpp"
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

// A filled library in a temporary folder with a dispatcher over it, made once per run.
class BenchDispatcher {
public:
    BenchDispatcher() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lekta-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        auto opened = open_library(folder_);
        if (!opened) throw std::runtime_error(opened.error().message);
        fill(**(*opened)->lock());
        state_ = std::make_shared<app::AppState>();
        state_->library_handle = std::move(*opened);
        app::CommandTable table;
        app::register_library_commands(table);
        dispatcher_ = std::make_unique<app::Dispatcher>(std::make_shared<app::CommandTable>(std::move(table)));
        dispatcher_->manage(std::make_shared<app::Sync>());
        dispatcher_->manage(state_);
    }
    ~BenchDispatcher() {
        dispatcher_.reset();
        state_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The answer's size in bytes; throws on an error answer.
    std::size_t call(const std::string& name, const std::string& args) {
        std::promise<app::CommandReply> answer;
        auto future = answer.get_future();
        dispatcher_->run(name, args, [&](app::CommandReply reply) { answer.set_value(std::move(reply)); });
        auto reply = future.get();
        if (auto* json = std::get_if<webview::JsonReply>(&reply)) return json->json.size();
        throw std::runtime_error(std::get<webview::ErrorReply>(reply).text);
    }

    // Every book, read once, for the writer alone.
    std::vector<Book> books() {
        auto guard = state_->library_handle->lock();
        auto all = query_books(**guard, Filter{});
        if (!all) throw std::runtime_error(all.error().message);
        return std::move(*all);
    }

private:
    static void fill(Library& library) {
        Database& db = library.connection;
        if (!db.execute_batch("BEGIN")) throw std::runtime_error("begin");
        for (int i = 0; i < kBooks; ++i) {
            Metadata m;
            m.title = std::string("The ") + kWords[i % 16] + " of the " + kWords[(i / 16) % 16] + " " + std::to_string(i);
            m.authors = {std::string("A. ") + kNames[i % 16]};
            if (i % 3 == 0) m.authors.push_back(std::string("B. ") + kNames[(i / 3) % 16]);
            if (i % 4 == 0) {
                m.series = std::string(kWords[(i / 4) % 16]) + " cycle";
                m.series_index = static_cast<double>(i % 7) + 0.5;
            }
            m.tags = {kWords[(i * 7) % 16], "fiction"};
            m.language = "en";
            m.publisher = "Harbour Press";
            m.description = "A long description of the book that a reader might write, number " + std::to_string(i) + ".";
            m.identifiers = {"isbn:978" + std::to_string(1000000000 + i)};
            m.published = "1965-08-01";
            const std::string uuid = "00000000-0000-4000-8000-" + std::to_string(100000000000LL + i);
            check(db.execute("INSERT INTO books (uuid, metadata, starred, status, rating, position) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                             uuid, metadata_to_json(m), std::int64_t{i % 5 == 0}, "reading", std::int64_t{i % 6},
                             R"({"chapter":"text/ch01.xhtml","offset":1234,"progress":0.25})"));
            const std::int64_t id = db.last_insert_rowid();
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
    std::shared_ptr<app::AppState> state_;
    std::unique_ptr<app::Dispatcher> dispatcher_;
};

BenchDispatcher& bench_dispatcher() {
    static BenchDispatcher dispatcher;
    return dispatcher;
}

void run_command(benchmark::State& state, const std::string& name, const std::string& args) {
    auto& dispatcher = bench_dispatcher();
    std::size_t bytes = 0;
    for (auto _ : state) bytes = dispatcher.call(name, args);
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_ListBooks(benchmark::State& state) { run_command(state, "list_books", "{}"); }
void BM_Facets(benchmark::State& state) { run_command(state, "facets", "{}"); }

// The JSON writing share of list_books.
void BM_BookListJson(benchmark::State& state) {
    const auto books = bench_dispatcher().books();
    std::size_t bytes = 0;
    for (auto _ : state) bytes = app::book_list_json(books).size();
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_BookListJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListBooks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Facets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
