#pragma once

// Every book of the library as the whole-library listing builds it, kept on the Library between
// listings. A kept listing serves again only while the database is unchanged: the same
// connection, no commit by another connection since (PRAGMA data_version) and no row changed by
// this one (its total changes). After a change the listing is built again, and a book whose
// stored metadata text is as it was takes its parsed metadata from the last listing. A listing
// built inside an open transaction is never kept, since a rollback undoes rows without moving
// either number.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"

namespace lekta {

struct KeptBook {
    // The book as book_from_row builds it, account files included, except that a cover named by
    // a digest stays without a look for its file.
    Book book;
    // Whether the cover is named by a digest, and so shows only while its file exists.
    bool cover_waits_for_file = false;
    // The failure to read the account record of a book without files.
    std::optional<CoreError> account_error;
    // The stored metadata text the book was read from.
    std::string metadata_text;
};

struct ListingKey {
    std::uint64_t connection = 0;
    std::int64_t data_version = 0;
    std::int64_t total_changes = 0;

    bool operator==(const ListingKey&) const = default;
};

struct KeptListing {
    ListingKey key;
    // In ascending id order.
    std::vector<KeptBook> books;
};

// The listing of the database as it is now: the kept one while it holds, else one built now.
// Errors as the whole-library listing gives them: Db for a failed read, Json for a metadata
// text that does not read (account records fail only the books they belong to).
CoreResult<std::shared_ptr<const KeptListing>> current_listing(Library& library);

// The kept listing while it holds, else none; nothing is built.
CoreResult<std::shared_ptr<const KeptListing>> kept_listing_if_current(Library& library);

}  // namespace lekta
