#include "core/library/kept_listing.hpp"

#include <algorithm>
#include <utility>

#include "core/base/background_release.hpp"
#include "core/library/book_loading.hpp"
#include "core/library/metadata_batch_read.hpp"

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

// The number that a count(*) query gives.
CoreResult<std::size_t> row_count(Library& library, std::string_view sql) {
    auto statement = library.connection.prepare(sql);
    if (!statement) return fail(statement);
    if (auto row = statement->step_row(); !row) return fail(row);
    auto count = statement->column_int64(0);
    if (!count) return fail(count);
    return static_cast<std::size_t>(*count);
}

struct FileRow {
    std::int64_t book_id = 0;
    BookFile file;
};

// Every file row, in ascending book id and, within a book, ascending file id.
CoreResult<std::vector<FileRow>> files_in_book_order(Library& library) {
    auto count = row_count(library, "SELECT count(*) FROM files");
    if (!count) return fail(count);
    std::vector<FileRow> rows;
    rows.reserve(*count);

    auto statement = library.connection.prepare(std::string(kFileQuery) + " ORDER BY id");
    if (!statement) return fail(statement);
    while (true) {
        auto stepped = statement->step();
        if (!stepped) return fail(stepped);
        if (!*stepped) break;
        auto file = read_file_row(library, *statement);
        if (!file) return fail(file);
        auto book_id = statement->column_int64(6);
        if (!book_id) return fail(book_id);
        rows.push_back(FileRow{*book_id, std::move(*file)});
    }
    // Files are mostly added with their book, so rows in file id order are usually in book order
    // already; a sort would still move every row.
    const auto in_book_order = [](const FileRow& a, const FileRow& b) {
        return a.book_id != b.book_id ? a.book_id < b.book_id : a.file.id < b.file.id;
    };
    if (!std::is_sorted(rows.begin(), rows.end(), in_book_order)) std::sort(rows.begin(), rows.end(), in_book_order);
    return rows;
}

// The files of the book with that id, taken from the rows at `at` onwards; both ascend.
std::vector<BookFile> take_files(std::vector<FileRow>& rows, std::size_t& at, std::int64_t book_id) {
    while (at < rows.size() && rows[at].book_id < book_id) ++at;
    std::size_t end = at;
    while (end < rows.size() && rows[end].book_id == book_id) ++end;
    std::vector<BookFile> files;
    files.reserve(end - at);
    for (; at < end; ++at) files.push_back(std::move(rows[at].file));
    return files;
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

// The books of the last listing whose stored metadata text is unchanged keep their parsed
// metadata. `earlier_unshared` is that listing when nothing else holds it any more: its
// metadata and texts then move into the new listing rather than being copied.
CoreResult<std::shared_ptr<KeptListing>> build_listing(Library& library, ListingKey key, const KeptListing* earlier,
                                                       KeptListing* earlier_unshared) {
    auto file_rows = files_in_book_order(library);
    if (!file_rows) return fail(file_rows);

    auto listing = std::make_shared<KeptListing>();
    listing->key = key;
    // Room for every book at once: growing would move each kept book several times over.
    auto count = row_count(library, "SELECT count(*) FROM books");
    if (!count) return fail(count);
    listing->books.reserve(*count);

    auto statement = library.connection.prepare(std::string(kBookQuery) + " ORDER BY id");
    if (!statement) return fail(statement);
    std::size_t earlier_at = 0;
    std::size_t file_at = 0;
    // The books whose metadata text is new, read all at once after the rows.
    std::vector<std::size_t> unread;
    while (true) {
        auto stepped = statement->step();
        if (!stepped) return fail(stepped);
        if (!*stepped) break;
        auto row = read_book_row(*statement);
        if (!row) return fail(row);
        std::vector<BookFile> files = take_files(*file_rows, file_at, row->id);

        const KeptBook* before = earlier_book(earlier, earlier_at, row->id);
        const bool unchanged = before && before->metadata_text == row->metadata;
        KeptBook* movable = unchanged && earlier_unshared ? &earlier_unshared->books[earlier_at] : nullptr;
        Metadata metadata;
        if (movable) metadata = std::move(movable->book.metadata);
        else if (unchanged) metadata = before->book.metadata;
        else unread.push_back(listing->books.size());
        KeptBook& kept = listing->books.emplace_back();
        kept.book = book_from_parts(library, *row, std::move(metadata), std::move(files));
        kept.cover_waits_for_file = kept.book.cover_path && cover_waits_for_file(*kept.book.cover_path);
        if (movable) kept.metadata_text = std::move(movable->metadata_text);
        else kept.metadata_text = row->metadata;
    }
    std::vector<MetadataReading> batch;
    batch.reserve(unread.size());
    for (std::size_t at : unread) {
        KeptBook& kept = listing->books[at];
        batch.push_back(MetadataReading{kept.metadata_text, &kept.book.metadata});
    }
    if (auto read = read_metadata_batch(batch); !read) return fail(read);
    read_account_records(library, listing->books);
    return listing;
}

}  // namespace

CoreResult<std::shared_ptr<const KeptListing>> kept_listing_if_current(Library& library) {
    auto key = key_now(library);
    if (!key) return fail(key);
    const std::shared_ptr<const KeptListing>& kept = library.kept_listing;
    if (kept && kept->key == *key) return kept;
    return nullptr;
}

CoreResult<std::shared_ptr<const KeptListing>> current_listing(Library& library) {
    auto key = key_now(library);
    if (!key) return fail(key);
    const std::shared_ptr<const KeptListing> earlier = std::move(library.kept_listing);
    if (earlier && earlier->key == *key) {
        library.kept_listing = earlier;
        return earlier;
    }

    // Taken off the Library above, the last listing is held here alone unless a caller still
    // holds books of it; then it is only read. Kept listings are made mutable (make_shared of
    // KeptListing) and only shared as const.
    KeptListing* unshared = earlier.use_count() == 1 ? const_cast<KeptListing*>(earlier.get()) : nullptr;
    auto built = build_listing(library, *key, earlier.get(), unshared);
    if (!built) {
        // A listing that gave nothing away still serves as the base of the next build.
        if (!unshared) library.kept_listing = earlier;
        return fail(built);
    }
    // A failed account read may pass (a busy database); only a clean listing is kept.
    bool clean = !library.connection.in_transaction();
    for (const KeptBook& kept : (*built)->books) clean = clean && !kept.account_error;
    library.kept_listing = clean ? *built : nullptr;
    // What is left of the last listing (its books' files, paths and texts) is freed off this
    // command's way to its answer.
    release_in_background(std::move(earlier));
    return std::shared_ptr<const KeptListing>(std::move(*built));
}

}  // namespace lekta
