// The whole-library listing on a large library: 20,000 books and 30,000 files, listed with no
// filter and with a two-word query, first built anew and then served from the kept listing,
// beside the floor: the same rows and columns read by bare prepared statements. query_books
// hands its caller copies of the books; the commands read the listing in place
// (query_book_listing), measured apart, built anew and kept. RatiosToTheFloor gives the first
// target's ratios from rounds that run the floor and both listings one after the other.
// Targets: the first listing at most 3 times the floor; a repeated one at most a tenth of the
// first. Run: build/bench/query_books_bench

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/library/book_query.hpp"
#include "core/library/kept_listing.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"
#include "large_library.hpp"
#include "round_ratios.hpp"
#include "program_heap_main.hpp"

namespace {

using namespace lekta;

bench::LargeLibraryFolder& bench_library() {
    static bench::LargeLibraryFolder library;
    return library;
}

// Each iteration lists with the listing kept from the last one, or (fresh) without it.
void run_query(benchmark::State& state, const Filter& filter, bool fresh) {
    auto guard = bench_library().shared()->lock();
    Library& library = **guard;
    std::size_t found = 0;
    if (auto warm = query_books(library, filter); !warm) return state.SkipWithError(warm.error().message.c_str());
    // Dropping the last listing and the last answer is not the listing's work: both are done
    // with the clock stopped.
    CoreResult<std::vector<Book>> last;
    for (auto _ : state) {
        state.PauseTiming();
        last = {};
        if (fresh) library.kept_listing.reset();
        state.ResumeTiming();
        auto books = query_books(library, filter);
        if (!books) return state.SkipWithError(books.error().message.c_str());
        found = books->size();
        last = std::move(books);
    }
    state.counters["books"] = static_cast<double>(found);
}

void BM_QueryBooksNoFilter(benchmark::State& state) { run_query(state, Filter{}, true); }
void BM_QueryBooksNoFilterKept(benchmark::State& state) { run_query(state, Filter{}, false); }

void BM_QueryBooksTwoWords(benchmark::State& state) {
    Filter filter;
    filter.query = "Lantern marlow";
    run_query(state, filter, true);
}

// The listing without copies, as the commands use it.
void BM_BookListingKept(benchmark::State& state) {
    auto guard = bench_library().shared()->lock();
    std::size_t found = 0;
    for (auto _ : state) {
        auto listing = query_book_listing(**guard, Filter{});
        if (!listing) return state.SkipWithError(listing.error().message.c_str());
        found = listing->books().size();
    }
    state.counters["books"] = static_cast<double>(found);
}

// The listing without copies built anew, as list_books builds it on a changed library.
void BM_BookListingFresh(benchmark::State& state) {
    auto guard = bench_library().shared()->lock();
    Library& library = **guard;
    std::size_t found = 0;
    if (auto warm = query_book_listing(library, Filter{}); !warm) return state.SkipWithError(warm.error().message.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        library.kept_listing.reset();
        state.ResumeTiming();
        auto listing = query_book_listing(library, Filter{});
        if (!listing) return state.SkipWithError(listing.error().message.c_str());
        found = listing->books().size();
    }
    state.counters["books"] = static_cast<double>(found);
}

// After one book changed, the listing is built again with the other books' metadata reused.
void BM_QueryBooksAfterOneChange(benchmark::State& state) {
    auto guard = bench_library().shared()->lock();
    Library& library = **guard;
    std::int64_t starred = 0;
    CoreResult<std::vector<Book>> last;
    for (auto _ : state) {
        state.PauseTiming();
        starred = 1 - starred;
        auto changed = library.connection.execute("UPDATE books SET starred = ?1 WHERE id = 7", starred);
        if (!changed) return state.SkipWithError(changed.error().message.c_str());
        last = {};
        state.ResumeTiming();
        auto books = query_books(library, Filter{});
        if (!books) return state.SkipWithError(books.error().message.c_str());
        last = std::move(books);
    }
}

// The floor: every row and column that the listing reads, through bare prepared statements.
// Answers the bytes of text read.
std::size_t read_floor(sqlite3* db) {
    const char* const queries[] = {
        "SELECT id, format, protection, path, size, sha256, book_id FROM files ORDER BY id",
        "SELECT id, uuid, metadata, added_at, starred, status, rating, cover_path, position FROM books ORDER BY id"};
    std::size_t bytes = 0;
    for (const char* sql : queries) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                if (sqlite3_column_type(statement, column) == SQLITE_TEXT) {
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, column));
                    bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
                } else {
                    benchmark::DoNotOptimize(sqlite3_column_int64(statement, column));
                }
            }
        }
        sqlite3_finalize(statement);
    }
    return bytes;
}

void BM_BareStatementFloor(benchmark::State& state) {
    auto guard = bench_library().shared()->lock();
    sqlite3* db = (**guard).connection.handle();
    std::size_t bytes = 0;
    for (auto _ : state) bytes += read_floor(db);
    benchmark::DoNotOptimize(bytes);
}

// The targets' ratios, each measured in one round: the floor, query_books and the listing as
// the commands read it, one after the other and each built anew, so that a machine whose speed
// swings from minute to minute moves all three alike. Counters: the medians over the rounds.
void BM_RatiosToTheFloor(benchmark::State& state) {
    auto guard = bench_library().shared()->lock();
    Library& library = **guard;
    std::vector<double> books_ratios;
    std::vector<double> listing_ratios;
    for (auto _ : state) {
        const double floor = bench::milliseconds_of([&] { return read_floor(library.connection.handle()); });
        library.kept_listing.reset();
        const double books = bench::milliseconds_of([&] { return query_books(library, Filter{}); });
        library.kept_listing.reset();
        const double listing = bench::milliseconds_of([&] { return query_book_listing(library, Filter{}); });
        books_ratios.push_back(books / floor);
        listing_ratios.push_back(listing / floor);
    }
    state.counters["query_books_x_floor"] = bench::median_of(books_ratios);
    state.counters["listing_x_floor"] = bench::median_of(listing_ratios);
}

// The heap that the kept listing of the whole library holds.
void BM_KeptListingMemory(benchmark::State& state) {
    auto guard = bench_library().shared()->lock();
    Library& library = **guard;
    double bytes = 0;
    for (auto _ : state) {
        library.kept_listing.reset();
        const std::size_t before = mallinfo2().uordblks;
        auto listing = current_listing(library);
        if (!listing) return state.SkipWithError(listing.error().message.c_str());
        bytes = static_cast<double>(mallinfo2().uordblks - before);
    }
    state.counters["kept_MB"] = bytes / 1e6;
}

BENCHMARK(BM_BareStatementFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryBooksNoFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryBooksTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryBooksNoFilterKept)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookListingFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookListingKept)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryBooksAfterOneChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatiosToTheFloor)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_KeptListingMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

LEKTA_BENCHMARK_MAIN_WITH_PROGRAM_HEAP()
