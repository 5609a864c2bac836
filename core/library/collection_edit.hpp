#pragma once

// Creating, refilling, renaming and deleting the user's collections. Names are unique by their
// key: the name trimmed of white space and fully lower-cased.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"

namespace lekta {

inline constexpr std::string_view kEmptyCollectionNameText = "Collection name cannot be empty";

struct CollectionDetails {
    std::string name;
    std::vector<std::int64_t> book_ids;
};

// The key that decides a collection name's uniqueness and the list order.
std::string collection_name_key(std::string_view name);

// The collection whose name key this is, or none.
CoreResult<std::optional<std::int64_t>> collection_with_key(Database& db, std::string_view key);

// Creates a collection (no id) or replaces the name and every member of collection `id`, in
// one transaction; checks, in order: empty name, taken name, the smallest missing book, the
// missing collection. Gives the stored collection with its members ascending.
CoreResult<Collection> save_collection(Library& library, std::optional<std::int64_t> id, const CollectionDetails& details);

// Deletes a collection; its books stay. NotFound "collection {id}" when there is none.
CoreResult<void> delete_collection(Library& library, std::int64_t id);

}  // namespace lekta
