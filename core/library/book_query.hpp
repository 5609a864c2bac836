#pragma once

// The one read of the whole library: every book built from two full scans (files, then
// books), kept when it passes the filter. Beside it, the books whose files can be fetched
// from the account and the folder that receives them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"

namespace lekta {

struct KeptListing;

// The books of one listing, in order. They are shared with the listing kept on the Library
// rather than copied, and stay valid for as long as this value lives, the Library lock released
// or not.
class BookListing {
public:
    std::span<const Book* const> books() const { return books_; }
    // Copies of the books, in order; from kCopiesSpreadFrom books on made on a few threads.
    std::vector<Book> copies() const;
    static constexpr std::size_t kCopiesSpreadFrom = 2048;

private:
    friend CoreResult<BookListing> query_book_listing(Library& library, const Filter& filter);
    explicit BookListing(std::shared_ptr<const KeptListing> kept);

    std::shared_ptr<const KeptListing> kept_;
    // Copies of kept books whose cover file is missing, without the cover.
    std::vector<Book> uncovered_;
    std::vector<const Book*> books_;
};

// The books that query_books gives, shared rather than copied.
CoreResult<BookListing> query_book_listing(Library& library, const Filter& filter);

// The matching books in ascending id order, each with its files in ascending file id order;
// account-only files are looked up for the books that passed. Author, series and tag match
// whole texts with only ASCII letters folded; every query word must occur in the fully
// lower-cased text of title, authors, series and tags.
CoreResult<std::vector<Book>> query_books(Library& library, const Filter& filter);

// Ids of the books without stored files whose account holds at least one ready file.
CoreResult<std::vector<std::int64_t>> downloadable_book_ids(Library& library);

// `downloads` in the library folder, created with its parents when missing; Invalid "this
// library has no folder for files" for a library without one.
CoreResult<std::filesystem::path> downloads_folder(Library& library);

}  // namespace lekta
