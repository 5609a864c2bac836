/*
 * Moves covers and book files between the account and the library, one small step per call.
 * transfer_files tries covers, then uploads, then book downloads, and stops at the first that did
 * something or failed, so a caller repeats it until it returns false. Each step works out afresh,
 * under the library lock, what is left to do, makes its request unlocked, and locks again to store
 * the result. What must outlast a step, such as the items to skip and the counts, lives in
 * TransferState; a Step serves a single call.
 */
#include "app/sync/file_transfer.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "app/sync/file_transport.hpp"
#include "app/sync/transfer_plan.hpp"
#include "core/library/book_loading.hpp"
#include "core/library/book_query.hpp"
#include "core/sync/sync_covers.hpp"
#include "core/sync/sync_meta.hpp"
#include "core/sync/sync_store.hpp"
#include "core/sync/uploaded_files.hpp"
#include "core/sync_files/account_file_fetch.hpp"
#include "core/sync_files/file_check.hpp"
#include "core/base/error_text.hpp"

namespace lekta::app {

namespace {

// One step's view: where it reaches the account and the library, and its stamp.
struct Step {
    TransferState& state;
    const SyncContext& context;
    // Account and stamp are taken once in transfer_files, so all parts of a step see the same
    // values; what the references name must outlive the step.
    const AccountAccess access;
    const std::string& session;
    const std::int64_t stamp;
};

// Runs work on the locked library; the poisoned-lock text once poisoned, a CoreError as its text.
template <typename Work>
auto locked(const SyncContext& context, Work&& work)
    -> std::expected<typename std::invoke_result_t<Work, Library&>::value_type, std::string> {
    // The library stays locked until this function returns, through all of work, so work may use
    // the database or move files but must not make a request.
    auto library = lock_library(*context.library);
    if (!library) return std::unexpected(std::move(library.error()));
    return with_error_text(std::forward<Work>(work)(**library));
}

bool is_not_in_account(const std::string& error) { return error == kFileNotInAccountText; }

// Covers that books here use and the account holds, whose files are not here yet: SHA-256 to
// the target path.
CoreResult<std::map<std::string, std::filesystem::path>> wanted_covers(Library& library) {
    // Keyed by SHA-256, so books that share a cover ask for it once, and sorted, so begin() is the
    // lowest.
    std::map<std::string, std::filesystem::path> wanted;
    if (!library.folder) return wanted;
    auto store = load_sync_items(library.connection, library.folder);
    if (!store) return std::unexpected(std::move(store.error()));
    auto used = library.connection.prepare("SELECT EXISTS (SELECT 1 FROM books WHERE cover_path = ?1)");
    if (!used) return std::unexpected(std::move(used.error()));
    for (const auto& [id, item] : store->items) {
        if (id.first != kSyncKindBook || !item_is_live(item)) continue;
        const SyncField* cover = item.field("cover");
        if (!cover) continue;
        const std::optional<std::string> name = cover_file_name(cover->value);
        if (!name) continue;
        // One prepared statement serves all items; SQLite takes a new binding only after the
        // reset.
        used->reset();
        if (auto bound = used->bind(1, *name); !bound) return std::unexpected(std::move(bound.error()));
        auto row = used->step();
        if (!row) return std::unexpected(std::move(row.error()));
        auto in_use = used->column_int64(0);
        if (!in_use) return std::unexpected(std::move(in_use.error()));
        const std::string sha = cover->value["sha"].get<std::string>();
        const std::filesystem::path target = *library.folder / *name;
        std::error_code ec;
        // For a cover with SHA-256 "ab12" the item's field "u:ab12" has to be true. The error_code
        // overload keeps a failed file check from throwing; such a file counts as not here.
        if (*in_use && item_field_is_true(item, "u:" + sha) && !std::filesystem::is_regular_file(target, ec))
            wanted[sha] = target;
    }
    return wanted;
}

// Moves a checked cover download into its place.
CoreResult<void> store_cover(const std::filesystem::path& download, const std::string& sha,
                             const std::filesystem::path& target) {
    // The check comes first, so a damaged download does not take the target's place. The rename
    // runs only if the folder could be made, and the one test of ec after it covers both calls.
    if (auto checked = verify_file_sha256(download, sha); !checked) return checked;
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (!ec) std::filesystem::rename(download, target, ec);
    if (ec) return std::unexpected(CoreError::io(ec));
    return {};
}

AccountFileDownload downloader(const Step& step) {
    // The returned function refers to step, so it must not outlive it.
    return [&step](const std::string& sha256, const std::filesystem::path& destination) {
        return download_file(step.access, step.session, sha256, destination);
    };
}

// Cover step: the wanted cover with the lowest SHA-256 down; none wanted: nothing done.
std::expected<bool, std::string> move_one_cover(Step& step) {
    auto wanted = locked(step.context, wanted_covers);
    if (!wanted) return std::unexpected(std::move(wanted.error()));
    std::erase_if(*wanted, [&](const auto& entry) { return step.state.skipped.contains(entry.first); });
    auto downloads = locked(step.context, downloads_folder);
    if (!downloads) return std::unexpected(std::move(downloads.error()));
    if (wanted->empty()) return false;
    const auto& [sha, target] = *wanted->begin();
    const std::filesystem::path landed = *downloads / sha;
    if (auto fetched = downloader(step)(sha, landed); !fetched) {
        if (!is_not_in_account(fetched.error())) return std::unexpected(std::move(fetched.error()));
        // True is returned although nothing was stored, because this cover is settled: the next
        // call leaves it out and tries the one after it. A bare SHA-256 here and "book 12" for a
        // book cannot collide in the shared set.
        step.state.skipped.insert(sha);
        return true;
    }
    auto stored = locked(step.context, [&](Library&) { return store_cover(landed, sha, target); });
    if (!stored) return std::unexpected(std::move(stored.error()));
    step.context.report(current_sync_status(*step.context.sync), true);
    return true;
}

// Upload step: one missing check, then the files the account has recorded, or one upload.
std::expected<bool, std::string> upload_one(Step& step) {
    auto plan = locked(step.context, plan_transfers);
    if (!plan) return std::unexpected(std::move(plan.error()));
    // Replaced, not added up, because each plan brings its own full count.
    step.state.oversized = plan->oversized;
    if (plan->uploads.empty()) return false;

    std::vector<std::string> asked;
    for (const PlannedUpload& upload : plan->uploads) {
        if (asked.size() == kMissingCheckLimit) break;
        asked.push_back(upload.sha256);
    }
    auto missing = ask_missing(step.access, step.session, asked);
    if (!missing) return std::unexpected(std::move(missing.error()));
    // With a, b and c asked and only b missing, a and c are recorded as uploaded and the step ends
    // without an upload; b is left to a later step.
    std::vector<std::string> present;
    for (const std::string& sha : asked)
        if (std::find(missing->missing.begin(), missing->missing.end(), sha) == missing->missing.end())
            present.push_back(sha);
    if (!present.empty()) {
        auto recorded = locked(step.context, [&](Library& library) { return record_uploaded_file(library, present, step.stamp); });
        if (!recorded) return std::unexpected(std::move(recorded.error()));
        return true;
    }

    // Reached only when the account lacks every file asked about, and the first planned file is
    // among those, so it is known to be needed.
    const PlannedUpload& first = plan->uploads.front();
    // With 2 moved and 5 uploads planned this reports 3 and 7. The count rises before the request,
    // so an upload that fails is counted too.
    step.context.report(SyncWorking{step.state.moved + 1, step.state.moved + plan->uploads.size()}, false);
    ++step.state.moved;
    if (auto uploaded = upload_file(step.access, step.session, first.sha256, first.path); !uploaded) {
        // A full account is recognised by its message text alone, so the refusal must be worded by
        // storage_full_message for the same kind. It does not fail the step: account_full stops
        // further uploads while downloads go on.
        if (uploaded.error() != storage_full_message(step.access.kind)) return std::unexpected(std::move(uploaded.error()));
        step.state.account_full = true;
        return true;
    }
    const std::string sha[] = {first.sha256};
    // Recorded only once the account has taken the file, so a failed upload is not marked as being
    // there.
    auto recorded = locked(step.context, [&](Library& library) { return record_uploaded_file(library, sha, step.stamp); });
    if (!recorded) return std::unexpected(std::move(recorded.error()));
    return true;
}

// Download step: one book's account-only files down, lowest id first.
std::expected<bool, std::string> download_one_book(Step& step) {
    if (!step.state.download_all) {
        // Read again at each step, so a change of the setting during a round takes effect at the
        // next step.
        auto keep = locked(step.context, [](Library& library) { return read_keep_all_books(library.connection); });
        if (!keep) return std::unexpected(std::move(keep.error()));
        if (!*keep) return false;
    }
    auto ids = locked(step.context, downloadable_book_ids);
    if (!ids) return std::unexpected(std::move(ids.error()));
    const auto skip_name = [](std::int64_t id) { return "book " + std::to_string(id); };
    std::erase_if(*ids, [&](std::int64_t id) { return step.state.skipped.contains(skip_name(id)); });
    if (ids->empty()) return false;

    const std::int64_t id = ids->front();
    step.context.report(SyncWorking{step.state.moved + 1, step.state.moved + ids->size()}, false);
    ++step.state.moved;
    // Gets the shared library handle, not a locked library, because requests happen inside;
    // wrapping this in locked would hold the lock during them.
    if (auto fetched = fetch_account_file(*step.context.library, id, downloader(step)); !fetched) {
        if (!is_not_in_account(fetched.error())) return std::unexpected(std::move(fetched.error()));
        step.state.skipped.insert(skip_name(id));
        return true;
    }
    step.context.report(current_sync_status(*step.context.sync), true);
    // A fetched file that another book holds already adds no row: such a book stays without a
    // file and would be offered again at every step.
    auto book = locked(step.context, [id](Library& library) { return load_book(library, id); });
    if (!book) return std::unexpected(std::move(book.error()));
    if (*book && (*book)->files.empty()) step.state.skipped.insert(skip_name(id));
    return true;
}

}  // namespace

std::expected<bool, std::string> transfer_files(TransferState& state, const SyncContext& context,
                                                const std::string& session) {
    Step step{state, context, context.account(), session, context.clock()};
    // An error or true ends the call; only false passes on to the next kind of transfer.
    auto cover = move_one_cover(step);
    if (!cover || *cover) return cover;
    // An account that is full or has ended takes no uploads, but book downloads below still run.
    if (!state.account_full && !state.no_uploads) {
        auto uploaded = upload_one(step);
        if (!uploaded || *uploaded) return uploaded;
    }
    return download_one_book(step);
}

}  // namespace lekta::app
