/*
 * Reads the collections and the series marks, each with one ordered query. Both loaders step
 * through their statement until no row is left and build plain records in memory. The first failed
 * step or column read ends the load with that error, and the records gathered so far are dropped.
 */
#include "core/library/collections.hpp"

namespace lekta {

namespace {

template <typename T>
std::unexpected<CoreError> fail(CoreResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

}  // namespace

CoreResult<std::vector<Collection>> load_collections(Library& library) {
    auto statement = library.connection.prepare(
        "SELECT c.id, c.name, cb.book_id FROM collections c "
        "LEFT JOIN collection_books cb ON cb.collection_id = c.id "
        "ORDER BY c.name_key, c.id, cb.book_id");
    if (!statement) return fail(statement);
    std::vector<Collection> collections;
    while (true) {
        auto stepped = statement->step();
        if (!stepped) return fail(stepped);
        if (!*stepped) break;
        auto id = statement->column_int64(0);
        if (!id) return fail(id);
        auto name = statement->column_text(1);
        if (!name) return fail(name);
        auto book_id = statement->column_optional_int64(2);
        if (!book_id) return fail(book_id);
        // The query sorts by name key and id, so the rows of one collection are adjacent and
        // comparing with the last entry is enough. Rows (3, "A", 7), (3, "A", 9), (5, "B", null)
        // give collection 3 with books 7 and 9, and collection 5 with none.
        if (collections.empty() || collections.back().id != *id) {
            collections.push_back(Collection{*id, std::move(*name), {}});
        }
        // The LEFT JOIN gives a collection without books a single row with a null book id, which
        // keeps the collection in the list with no members.
        if (*book_id) collections.back().book_ids.push_back(**book_id);
    }
    return collections;
}

CoreResult<std::vector<SeriesMark>> load_series_marks(Library& library) {
    auto statement =
        library.connection.prepare("SELECT name, starred, status FROM series_marks ORDER BY name COLLATE NOCASE");
    if (!statement) return fail(statement);
    std::vector<SeriesMark> marks;
    while (true) {
        auto stepped = statement->step();
        if (!stepped) return fail(stepped);
        if (!*stepped) break;
        auto name = statement->column_text(0);
        if (!name) return fail(name);
        auto starred = statement->column_int64(1);
        if (!starred) return fail(starred);
        auto status = statement->column_text(2);
        if (!status) return fail(status);
        marks.push_back(SeriesMark{std::move(*name), *starred != 0, book_status_or_none(*status)});
    }
    return marks;
}

}  // namespace lekta
