/*
 * Sets the sync journal against the library's own tables to find what still has to go up. Two
 * queries give the local paths, by SHA-256 for book files and by book UUID for covers; each live
 * book item then yields candidates, which are dropped or kept by the item's own marks, the file's
 * presence and its size. The kept ones gather in a map keyed by SHA-256, so a digest shared by
 * several books is planned once. A failed query or journal read ends the whole plan with its
 * error, while a file that cannot be measured only drops out.
 */
#include "app/sync/transfer_plan.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "app/sync/file_transport.hpp"
#include "core/library/book_loading.hpp"
#include "core/sync/sync_covers.hpp"
#include "core/sync/sync_store.hpp"

namespace lekta::app {

namespace {

// A relative path is joined to the library folder: "a/b.epub" in /books gives /books/a/b.epub.
// Without a folder it is returned as stored, and so resolves against the working directory.
std::filesystem::path local_path(const Library& library, const std::string& stored) {
    if (stored.starts_with('/') || !library.folder) return stored;
    return *library.folder / stored;
}

// Stored path by key, from a query of (key, stored path).
CoreResult<std::map<std::string, std::string>> read_paths(Library& library, std::string_view query) {
    auto statement = library.connection.prepare(query);
    if (!statement) return std::unexpected(std::move(statement.error()));
    std::map<std::string, std::string> paths;
    for (;;) {
        auto row = statement->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return paths;
        auto key = statement->column_text(0);
        if (!key) return std::unexpected(std::move(key.error()));
        auto path = statement->column_text(1);
        if (!path) return std::unexpected(std::move(path.error()));
        // A key met twice keeps its first path, since emplace does not overwrite.
        paths.emplace(std::move(*key), std::move(*path));
    }
}

struct Candidate {
    std::string sha256;
    std::filesystem::path path;
};

// The item's cover, when the local cover file is the very cover the item names.
CoreResult<std::optional<Candidate>> cover_candidate(Library& library, CoverDigests& digests, const SyncItem& item,
                                                    const std::map<std::string, std::string>& covers,
                                                    const std::string& key) {
    const SyncField* cover = item.field("cover");
    if (!cover || !cover->value.is_object()) return std::nullopt;
    const auto sha = cover->value.find("sha");
    if (sha == cover->value.end() || !sha->is_string()) return std::nullopt;
    const std::string& named = sha->get_ref<const std::string&>();
    const auto stored = covers.find(key);
    if (stored == covers.end() || !is_lower_hex_digest(named)) return std::nullopt;
    auto local = digests.cover_sha(library.folder, stored->second);
    if (!local) {
        // A cover file that cannot be read is left here, as a file that is gone.
        if (local.error().kind == CoreError::Kind::Io) return std::nullopt;
        // Other errors are not about this one cover, so they end the plan.
        return std::unexpected(std::move(local.error()));
    }
    if (!local->is_object() || local->value("sha", std::string()) != named) return std::nullopt;
    return Candidate{named, local_path(library, stored->second)};
}

}  // namespace

CoreResult<TransferPlan> plan_transfers(Library& library) {
    auto store = load_sync_items(library.connection, library.folder);
    if (!store) return std::unexpected(std::move(store.error()));
    auto files = read_paths(library, "SELECT sha256, path FROM files");
    if (!files) return std::unexpected(std::move(files.error()));
    auto covers = read_paths(library, "SELECT uuid, cover_path FROM books WHERE cover_path IS NOT NULL");
    if (!covers) return std::unexpected(std::move(covers.error()));

    CoverDigests digests(library.connection);
    std::map<std::string, PlannedUpload> planned;
    std::set<std::string> oversized;
    for (const auto& [id, item] : store->items) {
        if (id.first != kSyncKindBook || !item_is_live(item)) continue;
        std::vector<Candidate> candidates;
        // Field names are sorted, so those with this prefix stand together: the loop starts just
        // after a bare "f:" and stops at the first name without the prefix.
        for (auto it = item.fields.upper_bound("f:"); it != item.fields.end() && it->first.starts_with("f:"); ++it) {
            const std::string sha = it->first.substr(2);
            const auto stored = files->find(sha);
            if (stored != files->end() && is_lower_hex_digest(sha))
                candidates.push_back({sha, local_path(library, stored->second)});
        }
        auto cover = cover_candidate(library, digests, item, *covers, id.second);
        if (!cover) return std::unexpected(std::move(cover.error()));
        if (*cover) candidates.push_back(std::move(**cover));

        for (Candidate& candidate : candidates) {
            // The mark counts for this item only: the same digest can still be planned through
            // another book that lacks it.
            if (item_field_is_true(item, "u:" + candidate.sha256)) continue;
            std::error_code ec;
            const std::uintmax_t size = std::filesystem::file_size(candidate.path, ec);
            if (ec) continue;
            // A file of exactly the limit still goes up.
            if (size > kAccountFileLimit) {
                oversized.insert(candidate.sha256);
                continue;
            }
            planned[candidate.sha256] = {candidate.sha256, std::move(candidate.path), size};
        }
    }

    TransferPlan plan;
    for (auto& [sha, upload] : planned) plan.uploads.push_back(std::move(upload));
    // The map hands over its entries in digest order, and the stable sort keeps that order among
    // equal sizes: a=5, b=3, c=5 becomes b, a, c.
    std::stable_sort(plan.uploads.begin(), plan.uploads.end(),
                     [](const PlannedUpload& a, const PlannedUpload& b) { return a.size < b.size; });
    plan.oversized = oversized.size();
    return plan;
}

}  // namespace lekta::app
