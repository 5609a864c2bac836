#pragma once

// Books made by tests/fixtures/make-books (pandoc, calibre), imported into a test library the
// way the program imports them.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/library/import_book.hpp"
#include "library_fixture.hpp"

namespace lekta::testing {

inline const std::filesystem::path kFixtureBooks = LEKTA_FIXTURES_DIR;

// Imports the fixture book of that name; gives the new book as loaded after the import.
inline Book import_fixture(TestLibrary& lib, const std::string& name) {
    auto imported = import_book_file(lib.library(), kFixtureBooks / name);
    if (!imported) throw std::runtime_error(name + ": " + imported.error().message);
    if (!imported->created) throw std::runtime_error(name + ": already in the library");
    return imported->book;
}

}  // namespace lekta::testing
