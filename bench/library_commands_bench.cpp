// list_books and facets through the dispatcher, JSON answer included, on a library of 20,000
// books and 30,000 files, each with the listing kept from the call before and (Fresh) with
// nothing kept, beside the listing alone. Targets: list_books at most 1.5 times the listing,
// facets at most half of it; RatiosToQueryBooks gives both against query_books from rounds that
// run the three one after the other; ListBooksAnswerForThePage is the compression of the
// list_books answer on its way to the window's page. Run: build/bench/library_commands_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/commands/book_record_json.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/dispatch/page_answer.hpp"
#include "app/commands/library_commands.hpp"
#include "core/library/book_query.hpp"
#include "core/library/kept_listing.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"
#include "large_library.hpp"
#include "round_ratios.hpp"
#include "program_heap_main.hpp"

namespace {

using namespace lekta;

// A filled library in a temporary folder with a dispatcher over it, made once per run.
class BenchDispatcher {
public:
    BenchDispatcher() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lekta-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        auto opened = open_library(folder_);
        if (!opened) throw std::runtime_error(opened.error().message);
        bench::fill_large_library(**(*opened)->lock(), {.fractional_series_index = true, .reading_positions = true});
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

    // Drops the listing kept on the library, so that the next one is built anew.
    void forget_listing() {
        auto guard = state_->library_handle->lock();
        (**guard).kept_listing.reset();
    }

    // The whole-library listing alone, built anew.
    std::size_t listing_afresh() {
        auto guard = state_->library_handle->lock();
        (**guard).kept_listing.reset();
        auto listing = query_book_listing(**guard, Filter{});
        if (!listing) throw std::runtime_error(listing.error().message);
        return listing->books().size();
    }

    // Every book, read once, for the writer alone.
    std::vector<Book> books() {
        auto guard = state_->library_handle->lock();
        auto all = query_books(**guard, Filter{});
        if (!all) throw std::runtime_error(all.error().message);
        return std::move(*all);
    }

private:
    std::filesystem::path folder_;
    std::shared_ptr<app::AppState> state_;
    std::unique_ptr<app::Dispatcher> dispatcher_;
};

BenchDispatcher& bench_dispatcher() {
    static BenchDispatcher dispatcher;
    return dispatcher;
}

void run_command(benchmark::State& state, const std::string& name, const std::string& args, bool fresh) {
    auto& dispatcher = bench_dispatcher();
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (fresh) dispatcher.forget_listing();
        bytes = dispatcher.call(name, args);
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_ListingFresh(benchmark::State& state) {
    // The library is filled, and the heap warmed by one listing, before the timing starts.
    auto& dispatcher = bench_dispatcher();
    std::size_t books = dispatcher.listing_afresh();
    for (auto _ : state) books = dispatcher.listing_afresh();
    state.counters["books"] = static_cast<double>(books);
}
void BM_ListBooks(benchmark::State& state) { run_command(state, "list_books", "{}", false); }
void BM_ListBooksFresh(benchmark::State& state) { run_command(state, "list_books", "{}", true); }
void BM_Facets(benchmark::State& state) { run_command(state, "facets", "{}", false); }
void BM_FacetsFresh(benchmark::State& state) { run_command(state, "facets", "{}", true); }

// The targets' ratios, each measured in one round: query_books, list_books and facets one after
// the other, each with nothing kept, so that a machine whose speed swings from minute to minute
// moves them alike. Counters: the medians over the rounds.
void BM_RatiosToQueryBooks(benchmark::State& state) {
    auto& dispatcher = bench_dispatcher();
    std::vector<double> list_ratios;
    std::vector<double> facets_ratios;
    for (auto _ : state) {
        dispatcher.forget_listing();
        const double books = bench::milliseconds_of([&] { return dispatcher.books(); });
        dispatcher.forget_listing();
        const double list = bench::milliseconds_of([&] { return dispatcher.call("list_books", "{}"); });
        dispatcher.forget_listing();
        const double facets = bench::milliseconds_of([&] { return dispatcher.call("facets", "{}"); });
        list_ratios.push_back(list / books);
        facets_ratios.push_back(facets / books);
    }
    state.counters["list_books_x_query_books"] = bench::median_of(list_ratios);
    state.counters["facets_x_query_books"] = bench::median_of(facets_ratios);
}

// The JSON writing share of list_books.
void BM_BookListJson(benchmark::State& state) {
    const auto books = bench_dispatcher().books();
    std::size_t bytes = 0;
    for (auto _ : state) bytes = app::book_list_json(books).size();
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// The list_books answer as it crosses to the window's page: compressed on a few threads.
void BM_ListBooksAnswerForThePage(benchmark::State& state) {
    const std::string answer = app::book_list_json(bench_dispatcher().books());
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto reply = app::answer_for_the_page(webview::JsonReply{answer});
        bytes = std::get<webview::GzipJsonReply>(reply).gzip.size();
    }
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
    state.counters["crossing_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_ListingFresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BookListJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListBooksAnswerForThePage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListBooks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListBooksFresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Facets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FacetsFresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RatiosToQueryBooks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

}  // namespace

LEKTA_BENCHMARK_MAIN_WITH_PROGRAM_HEAP();
