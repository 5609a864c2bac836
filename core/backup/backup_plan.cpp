/*
 * Reads the library's books, collections and series marks into one plan and copies no file.
 * Manifest books and their sources are appended together, so the same index means the same book in
 * both lists. Collections refer to books by row id in the library but by uuid in the manifest, so
 * the books are read first and a map from id to uuid is kept. A failed read abandons the whole
 * plan, while a book without files only adds a problem.
 */
#include "core/backup/backup_plan.hpp"

#include <sys/stat.h>

#include <unordered_map>

#include "core/base/file_names.hpp"
#include "core/base/unicode.hpp"
#include "core/library/book_query.hpp"
#include "core/library/collections.hpp"
#include "core/library/covers.hpp"

namespace lekta {

namespace {

constexpr std::string_view kUnknownAuthor = "Unknown author";

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

CoreResult<std::string> local_time_now(Database& db) {
    auto statement = db.prepare("SELECT strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')");
    if (!statement) return std::unexpected(std::move(statement.error()));
    // Only an error is checked: a SELECT without FROM yields one row, so column 0 can be read.
    if (auto row = statement->step_row(); !row) return std::unexpected(std::move(row.error()));
    return statement->column_text(0);
}

}  // namespace

// The set holds the folded key, extension included, while the caller gets the name unfolded. After
// "Books/A/Dune.epub", a claim for "dune" in the same folder gives "Books/A/dune (2).epub", but
// "Dune.pdf" is still free.
std::string BookEntryNames::claim(std::string_view folder, std::string_view base, std::string_view ext) {
    const std::string tail = "." + std::string(ext);
    std::string name = std::string(folder) + "/" + std::string(base) + tail;
    // Names that differ only in normalisation would meet in the reader's NFC index.
    for (int n = 2; !taken_.insert(unicode_lower(nfc(name))).second; ++n) {
        name = std::string(folder) + "/" + std::string(base) + " (" + std::to_string(n) + ")" + tail;
    }
    return name;
}

CoreResult<BackupPlan> plan_backup(Library& library, nlohmann::json settings) {
    auto books = query_books(library, Filter{});
    if (!books) return std::unexpected(std::move(books.error()));

    BackupPlan plan;
    plan.library_folder = library.folder;
    // Shared by all books, because two of them can have the same author and title.
    BookEntryNames names;
    std::unordered_map<std::int64_t, std::string> uuid_of;
    plan.manifest.books.reserve(books->size());
    plan.sources.reserve(books->size());
    for (Book& book : *books) {
        uuid_of.emplace(book.id, book.uuid);
        if (book.files.empty()) plan.problems.push_back(book_problem(book.metadata.title, "its file is not on this computer"));
        const std::string folder =
            "Books/" + (book.metadata.authors.empty() ? std::string(kUnknownAuthor) : safe_file_name(book.metadata.authors[0]));
        const std::string base = safe_file_name(book.metadata.title);
        SavedBook saved;
        BookSources sources;
        for (const BookFile& file : book.files) {
            const std::string ext = ascii_lower(extension_or_bin(file.path));
            saved.files.push_back(SavedFile{names.claim(folder, base, ext), file.format, file.protection,
                                            static_cast<std::uint64_t>(file.size), file.sha256});
            sources.files.emplace_back(file.path);
        }
        // When the cover file is gone, both the entry name and its source stay empty, so the
        // manifest names no cover that cannot be copied.
        if (book.cover_path && is_regular_file(*book.cover_path)) {
            saved.cover = "Covers/" + book.uuid + "." + lowercase_extension(*book.cover_path);
            sources.cover = *book.cover_path;
        }
        // The moves come last, since the uuid, title and authors are still needed above for the
        // entry names and the problem text. The id map holds its own copy of the uuid.
        saved.uuid = std::move(book.uuid);
        saved.added_at = std::move(book.added_at);
        saved.metadata = std::move(book.metadata);
        saved.starred = book.starred;
        saved.status = book.status;
        saved.rating = book.rating;
        saved.position = std::move(book.position);
        plan.manifest.books.push_back(std::move(saved));
        plan.sources.push_back(std::move(sources));
    }

    auto collections = load_collections(library);
    if (!collections) return std::unexpected(std::move(collections.error()));
    plan.manifest.app = std::string(kBackupAppVersion);
    auto created = local_time_now(library.connection);
    if (!created) return std::unexpected(std::move(created.error()));
    plan.manifest.created = std::move(*created);
    for (const Collection& collection : *collections) {
        SavedCollection saved{collection.name, {}};
        for (std::int64_t id : collection.book_ids) {
            // An id without a book in the query's result is left out; the collection itself is
            // kept, even if it ends up empty.
            if (const auto found = uuid_of.find(id); found != uuid_of.end()) saved.books.push_back(found->second);
        }
        plan.manifest.collections.push_back(std::move(saved));
    }
    auto series = load_series_marks(library);
    if (!series) return std::unexpected(std::move(series.error()));
    plan.manifest.series = std::move(*series);
    plan.manifest.settings = std::move(settings);
    return plan;
}

}  // namespace lekta
