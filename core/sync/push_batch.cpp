#include "core/sync/push_batch.hpp"

namespace lekta {

CoreResult<std::vector<SyncRecord>> dirty_sync_items(Database& db) {
    auto statement =
        db.prepare("SELECT kind, key, fields, dirty FROM sync_items WHERE dirty <> '[]' ORDER BY kind, key");
    if (!statement) return std::unexpected(std::move(statement.error()));
    std::vector<SyncRecord> batch;
    std::size_t total = 0;
    while (batch.size() < kPushBatchItems) {
        auto row = statement->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        auto fields_text = statement->column_text(2);
        if (!fields_text) return std::unexpected(std::move(fields_text.error()));
        auto fields = parse_sync_fields(*fields_text);
        if (!fields) return std::unexpected(std::move(fields.error()));
        auto dirty_text = statement->column_text(3);
        if (!dirty_text) return std::unexpected(std::move(dirty_text.error()));
        auto dirty = parse_sync_dirty(*dirty_text);
        if (!dirty) return std::unexpected(std::move(dirty.error()));
        SyncFields pushed;
        for (auto& [name, field] : *fields) {
            if (dirty->contains(name)) pushed.emplace(name, std::move(field));
        }
        total += sync_fields_text(pushed).size();
        if (!batch.empty() && total > kPushBatchBytes) break;
        auto kind = statement->column_text(0);
        if (!kind) return std::unexpected(std::move(kind.error()));
        auto key = statement->column_text(1);
        if (!key) return std::unexpected(std::move(key.error()));
        batch.push_back({std::move(*kind), std::move(*key), std::move(pushed)});
    }
    return batch;
}

}  // namespace lekta
