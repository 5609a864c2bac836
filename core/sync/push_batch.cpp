/*
 * Collects the next records to push from journal rows that have dirty fields. Rows come in a fixed
 * order, and the batch ends at the item limit, the byte limit or the last row.
 */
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
        auto state = read_sync_row_state(*statement);
        if (!state) return std::unexpected(std::move(state.error()));
        auto& [fields, dirty] = *state;
        SyncFields pushed;
        for (auto& [name, field] : fields) {
            if (dirty.contains(name)) pushed.emplace(name, std::move(field));
        }
        // The record is counted before it is accepted. Texts of 300,000 and 250,000 bytes make
        // 550,000, so the second waits for a later batch; a first record of 600,000 passes, and
        // the next one then ends the batch.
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
