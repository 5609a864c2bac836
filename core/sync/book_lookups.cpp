/*
 * Looks up a book's id or cover path by its uuid, each with one bound query. They treat a missing
 * book differently: the first gives an empty optional, while the second reports an error through
 * step_row, so its empty optional means a null cover_path.
 */
#include "core/sync/book_lookups.hpp"

namespace lekta {

CoreResult<std::optional<std::int64_t>> book_id_by_uuid(Database& db, std::string_view uuid) {
    auto statement = db.prepare("SELECT id FROM books WHERE uuid = ?1");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind(1, uuid); !bound) return std::unexpected(std::move(bound.error()));
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    // No row is a success here, so a caller tests the result first and then the optional inside
    // it.
    if (!*row) return std::optional<std::int64_t>();
    auto id = statement->column_int64(0);
    if (!id) return std::unexpected(std::move(id.error()));
    return std::optional<std::int64_t>(*id);
}

CoreResult<std::optional<std::string>> cover_path_by_uuid(Database& db, std::string_view uuid) {
    auto statement = db.prepare("SELECT cover_path FROM books WHERE uuid = ?1");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind(1, uuid); !bound) return std::unexpected(std::move(bound.error()));
    if (auto row = statement->step_row(); !row) return std::unexpected(std::move(row.error()));
    return statement->column_optional_text(0);
}

}  // namespace lekta
