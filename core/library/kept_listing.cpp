#include "core/library/kept_listing.hpp"

#include <unordered_map>
#include <utility>

#include "core/library/book_loading.hpp"

namespace lekta {

namespace {

template <typename T>
std::unexpected<CoreError> fail(CoreResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

CoreResult<ListingKey> key_now(Library& library) {
    auto version = library.connection.data_version();
    if (!version) return fail(version);
    return ListingKey{library.connection.serial(), *version, library.connection.total_changes()};
}

// Every file row, grouped by book id, each list in ascending file id.
CoreResult<std::unordered_map<std::int64_t, std::vector<BookFile>>> files_by_book(Library& library) {
    auto statement = library.connection.prepare(std::string(kFileQuery) + " ORDER BY id");
    if (!statement) return fail(statement);
    std::unordered_map<std::int64_t, std::vector<BookFile>> groups;
    while (true) {
        auto stepped = statement->step();
        if (!stepped) return fail(stepped);
        if (!*stepped) break;
        auto file = read_file_row(*statement);
        if (!file) return fail(file);
        auto book_id = statement->column_int64(6);
        if (!book_id) return fail(book_id);
        file->path = resolve_stored_path(library, file->path);
        groups[*book_id].push_back(std::move(*file));
    }
    return groups;
}

// The kept book of that id in the last listing, walking forward from `at` (both lists ascend).
const KeptBook* earlier_book(const KeptListing* earlier, std::size_t& at, std::int64_t id) {
    if (!earlier) return nullptr;
    const auto& books = earlier->books;
    while (at < books.size() && books[at].book.id < id) ++at;
    return at < books.size() && books[at].book.id == id ? &books[at] : nullptr;
}

void read_account_records(Library& library, std::vector<KeptBook>& books) {
    std::optional<Statement> lookup;
    for (KeptBook& kept : books) {
        if (!kept.book.files.empty()) continue;
        if (!lookup) {
            auto prepared = prepare_account_lookup(library);
            if (!prepared) {
                kept.account_error = std::move(prepared.error());
                continue;
            }
            lookup.emplace(std::move(*prepared));
        }
        auto files = read_account_files(*lookup, kept.book.uuid);
        if (files) kept.book.elsewhere = std::move(*files);
        else kept.account_error = std::move(files.error());
    }
}

CoreResult<std::shared_ptr<KeptListing>> build_listing(Library& library, ListingKey key, const KeptListing* earlier) {
    auto groups = files_by_book(library);
    if (!groups) return fail(groups);

    auto statement = library.connection.prepare(std::string(kBookQuery) + " ORDER BY id");
    if (!statement) return fail(statement);
    auto listing = std::make_shared<KeptListing>();
    listing->key = key;
    if (earlier) listing->books.reserve(earlier->books.size());
    std::size_t earlier_at = 0;
    while (true) {
        auto stepped = statement->step();
        if (!stepped) return fail(stepped);
        if (!*stepped) break;
        auto row = read_book_row(*statement);
        if (!row) return fail(row);
        std::vector<BookFile> files;
        if (auto group = groups->find(row->id); group != groups->end()) files = std::move(group->second);

        const KeptBook* before = earlier_book(earlier, earlier_at, row->id);
        std::optional<Metadata> metadata;
        if (before && before->metadata_text == row->metadata) {
            metadata = before->book.metadata;
        } else {
            auto read = read_stored_metadata(row->metadata);
            if (!read) return fail(read);
            metadata = std::move(*read);
        }
        KeptBook kept;
        kept.book = book_from_parts(library, *row, std::move(*metadata), std::move(files));
        kept.cover_waits_for_file = kept.book.cover_path && cover_waits_for_file(*kept.book.cover_path);
        kept.metadata_text = std::move(row->metadata);
        listing->books.push_back(std::move(kept));
    }
    read_account_records(library, listing->books);
    return listing;
}

}  // namespace

CoreResult<std::shared_ptr<const KeptListing>> current_listing(Library& library) {
    auto key = key_now(library);
    if (!key) return fail(key);
    const std::shared_ptr<const KeptListing> earlier = library.kept_listing;
    if (earlier && earlier->key == *key) return earlier;

    auto built = build_listing(library, *key, earlier.get());
    if (!built) return fail(built);
    // A failed account read may pass (a busy database); only a clean listing is kept.
    bool clean = !library.connection.in_transaction();
    for (const KeptBook& kept : (*built)->books) clean = clean && !kept.account_error;
    library.kept_listing = clean ? *built : nullptr;
    return std::shared_ptr<const KeptListing>(std::move(*built));
}

}  // namespace lekta
