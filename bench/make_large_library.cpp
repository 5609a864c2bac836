// Fills the library folder LEKTA_LIBRARY (created when missing) with the benchmarks' large
// library, covers of a stored cover's usual size (600 x 900) included, for measuring and
// driving the real window on it.
// Run: LEKTA_LIBRARY=/tmp/big build/bench/make_large_library [BOOKS]   (default 20,000 books)

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "core/db/library.hpp"
#include "large_library.hpp"

int main(int argc, char** argv) {
    const char* folder = std::getenv("LEKTA_LIBRARY");
    const int books = argc == 2 ? std::atoi(argv[1]) : lekta::bench::kLargeLibraryBooks;
    if (!folder || !*folder || argc > 2 || books <= 0) {
        std::fprintf(stderr, "usage: LEKTA_LIBRARY=FOLDER make_large_library [BOOKS]\n");
        return 2;
    }
    try {
        std::filesystem::create_directories(folder);
        auto opened = lekta::open_library(folder);
        if (!opened) throw std::runtime_error(opened.error().message);
        auto guard = (*opened)->lock();
        if (!guard) throw std::runtime_error("the library is poisoned");
        lekta::bench::fill_large_library(**guard, {.books = books, .covers = true, .cover_width = 600});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
