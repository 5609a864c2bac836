#include "core/library/import_book.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <system_error>
#include <utility>

#include "core/base/random_uuid.hpp"
#include "core/base/regular_file.hpp"
#include "core/base/step_hook.hpp"
#include "core/base/unicode.hpp"
#include "core/books/epub.hpp"
#include "core/books/zip.hpp"
#include "core/library/book_loading.hpp"
#include "core/library/covers.hpp"
#include "core/library/library_leftovers.hpp"

namespace lekta {

namespace {

constexpr std::string_view kUntitled = "Untitled";

bool is_unprotected_epub(const InspectedFile& file) {
    return file.format == Format::epub && file.protection == Protection::none;
}

// The last component of a path when it names a file: none for an empty path, the root, "."
// or "..".
std::optional<std::string_view> file_name_of(const std::filesystem::path& path) {
    const auto components = path_components(path.native());
    if (components.empty()) return std::nullopt;
    const std::string_view last = components.back();
    if (last == "/" || last == "." || last == "..") return std::nullopt;
    return last;
}

// The position of the dot that starts a name's extension; none when the name has no dot or
// only a leading one.
std::optional<std::size_t> extension_dot(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return dot;
}

std::string stored_form(const Library& library, const std::filesystem::path& path) {
    return library.folder ? to_stored_path(*library.folder, path) : path_text(path.native());
}

// An EPUB opened once for its package document: the metadata and the cover of a new book are
// both read from it.
struct EpubPackage {
    ZipArchive archive;
    std::string opf_path;
    std::string opf;
};

CoreResult<EpubPackage> open_epub_package(const std::filesystem::path& path) {
    auto archive = ZipArchive::open(path);
    if (!archive) return std::unexpected(std::move(archive.error()));
    auto opf_path = read_opf_path(*archive);
    if (!opf_path) return std::unexpected(std::move(opf_path.error()));
    auto opf = archive->read_text(*opf_path);
    if (!opf) return std::unexpected(std::move(opf.error()));
    return EpubPackage{std::move(*archive), std::move(*opf_path), std::move(*opf)};
}

// A cover written under a temporary name in covers/, named once the book's rows are written.
struct PendingCover {
    TemporaryFile file;
    std::filesystem::path destination;
};

// Writes the package's declared cover under a temporary name in the folder `covers`; none
// when none is declared.
CoreResult<std::optional<PendingCover>> write_package_cover(const std::filesystem::path& covers,
                                                            const EpubPackage& package, std::string_view cover_name) {
    auto entry_name = find_epub_cover(package.archive, package.opf, package.opf_path);
    if (!entry_name) return std::unexpected(std::move(entry_name.error()));
    if (!*entry_name) return std::optional<PendingCover>{};
    const auto index = package.archive.find(**entry_name);
    if (!index) return std::unexpected(CoreError::zip(std::string(kEntryNotFound)));
    auto bytes = package.archive.read(*index, kMaxEntryBytes + 1);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (bytes->size() > kMaxEntryBytes) return std::unexpected(CoreError::invalid(**entry_name + " is too large to read"));

    auto file = TemporaryFile::create(covers);
    if (!file) return std::unexpected(std::move(file.error()));
    if (auto written = file->write(*bytes); !written) return std::unexpected(std::move(written.error()));
    return std::optional<PendingCover>{
        PendingCover{std::move(*file), covers / (std::string(cover_name) + "." + lowercase_extension(**entry_name))}};
}

void add_cover_warning(std::vector<std::string>& warnings, const std::filesystem::path& path, const CoreError& error) {
    warnings.push_back(path_text(path.native()) + ": imported without a cover (" + core_error_display(error) + ")");
}

// The cover step shared by new books and refreshes, up to the cover's temporary file: a
// failure becomes the cover warning.
std::optional<PendingCover> pending_cover_or_warning(Library& library, const std::filesystem::path& path,
                                                     const CoreResult<EpubPackage>& package,
                                                     std::string_view cover_name, std::vector<std::string>& warnings) {
    if (!library.folder) return std::nullopt;
    auto written = [&]() -> CoreResult<std::optional<PendingCover>> {
        if (!package) return std::unexpected(package.error());
        // A uuid may come from another device; only a plain one becomes part of a path.
        if (!is_file_name_safe_uuid(cover_name)) return std::unexpected(CoreError::invalid(std::string(kUnusableUuidText)));
        return write_package_cover(*library.folder / "covers", *package, cover_name);
    }();
    if (written) return std::move(*written);
    add_cover_warning(warnings, path, written.error());
    return std::nullopt;
}

// The same with the cover stored under its name at once, flushed to disk with its folder.
std::optional<std::filesystem::path> cover_or_warning(Library& library, const std::filesystem::path& path,
                                                      const CoreResult<EpubPackage>& package,
                                                      std::string_view cover_name,
                                                      std::vector<std::string>& warnings) {
    auto pending = pending_cover_or_warning(library, path, package, cover_name, warnings);
    if (!pending) return std::nullopt;
    if (auto stored = pending->file.replace(pending->destination); !stored) {
        add_cover_warning(warnings, path, stored.error());
        return std::nullopt;
    }
    return std::move(pending->destination);
}

void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

// Io when the disk holding the copy has no room for the source's bytes (ENOSPC), or the
// process may not write a file that large (EFBIG), before any byte is copied.
CoreResult<void> check_room(int source, const TemporaryFile& copy) {
    struct stat st {};
    struct statvfs disk {};
    if (::fstat(source, &st) != 0 || ::fstatvfs(copy.fd(), &disk) != 0) return {};  // the copy itself will tell
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize) return std::unexpected(CoreError::io(ENOSPC));
    // Nor past the process's file-size limit, which would stop the copy with EFBIG.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
        return std::unexpected(CoreError::io(EFBIG));
    return {};
}

// A stored copy under its final name, with the folders whose entries changed for it and are
// not flushed yet.
struct PlacedCopy {
    StoredCopy copy;
    std::vector<std::filesystem::path> folders_to_flush;
};

// Gives the received copy, whose content is on disk already, its stored name (see
// book_file_destination), leaving the folders' flush to the caller.
CoreResult<PlacedCopy> place_book_copy(Library& library, ReceivedFile& received) {
    const InspectedFile& file = received.file;
    if (!library.folder || !received.copy) return PlacedCopy{StoredCopy{file.path, false}, {}};

    std::string extension = "bin";
    if (const auto name = file_name_of(file.path)) {
        if (const auto dot = extension_dot(*name)) {
            const auto text = name->substr(*dot + 1);
            if (is_valid_utf8(text)) extension = ascii_lower(text);
        }
    }
    PlacedCopy placed;
    const auto books = *library.folder / "books";
    const auto folder = books / file.sha256.substr(0, 2);
    std::error_code ec;
    if (std::filesystem::create_directories(folder, ec)) placed.folders_to_flush.push_back(books);
    if (ec) return std::unexpected(CoreError::io(ec));
    auto target = folder / (file.sha256 + "." + extension);

    // A copy that an earlier import left complete is kept; a partial one, or anything else
    // under that name, is replaced.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) == file.size) {
        received.copy.reset();
        placed.copy = StoredCopy{std::move(target), false};
        return placed;
    }
    if (auto renamed = received.copy->rename_flushed(target); !renamed) return std::unexpected(std::move(renamed.error()));
    placed.folders_to_flush.push_back(folder);
    placed.copy = StoredCopy{std::move(target), true};
    return placed;
}

CoreResult<void> sync_folders(const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        if (auto synced = sync_folder(folder); !synced) return synced;
    }
    return {};
}

// Step 6 of a new import: the book row and its file row, committed together with the stored
// copy's and the cover's final names, once those are on disk. Both are named under the write
// lock, so a start's sweep of unreferenced files never sees them named but unrecorded. A
// failure removes the copy when nothing refers to it; `named_cover` tells where the cover went.
CoreResult<std::int64_t> insert_book_rows(Library& library, const std::string& uuid, const Metadata& metadata,
                                          std::optional<PendingCover>& cover,
                                          std::optional<std::filesystem::path>& named_cover,
                                          std::vector<std::string>& warnings, ReceivedFile& received) {
    Database& db = library.connection;
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto placed = place_book_copy(library, received);
    if (!placed) return std::unexpected(std::move(placed.error()));
    reached_step("import copy stored");
    if (cover) {
        if (auto renamed = cover->file.rename_flushed(cover->destination); renamed) {
            named_cover = cover->destination;
        } else {
            add_cover_warning(warnings, received.file.path, renamed.error());
        }
    }

    auto added = [&]() -> CoreResult<std::int64_t> {
        // Renamed in the same moment, the names of the copy and the cover reach the disk in one go.
        if (auto synced = sync_folders(placed->folders_to_flush); !synced) return std::unexpected(std::move(synced.error()));
        if (named_cover) {
            if (auto synced = sync_folder(named_cover->parent_path()); !synced) {
                add_cover_warning(warnings, received.file.path, synced.error());
                remove_quietly(*named_cover);
                named_cover.reset();
            }
        }
        std::optional<std::string> cover_path;
        if (named_cover) cover_path = stored_form(library, *named_cover);
        auto inserted = db.execute("INSERT INTO books (uuid, metadata, cover_path) VALUES (?1, ?2, ?3)", uuid,
                                   metadata_to_json(metadata), cover_path);
        if (!inserted) return std::unexpected(std::move(inserted.error()));
        const std::int64_t id = db.last_insert_rowid();
        if (auto row = insert_file_row(db, id, received.file, stored_form(library, placed->copy.path)); !row)
            return std::unexpected(std::move(row.error()));
        if (auto committed = transaction->commit(); !committed) return std::unexpected(std::move(committed.error()));
        return id;
    }();
    if (!added) remove_copy_after_failure(library, received.file, placed->copy);
    return added;
}

CoreResult<ImportOutcome> import_new_file(Library& library, ReceivedFile& received) {
    const InspectedFile& file = received.file;
    // The copy goes on its way to the disk while the package is read.
    if (received.copy) received.copy->start_flush();
    // Everything that can refuse the file comes before anything is stored.
    std::optional<CoreResult<EpubPackage>> package;
    Metadata metadata;
    if (is_unprotected_epub(file)) {
        package = open_epub_package(received.content_path());
        if (!*package) return std::unexpected((*package).error());
        auto read = parse_opf_metadata((*package)->opf);
        if (!read) return std::unexpected(std::move(read.error()));
        metadata = std::move(*read);
        if (trim_white_space(metadata.title).empty()) metadata.title = metadata_from_file_name(file.path).title;
    } else {
        metadata = metadata_from_file_name(file.path);
    }
    const std::string uuid = random_uuid_v4();

    ImportOutcome outcome;
    std::optional<PendingCover> cover = package ? pending_cover_or_warning(library, file.path, *package, uuid, outcome.warnings)
                                                : std::optional<PendingCover>{};
    // The copy and the cover are on disk, waited for together, before either gets its name.
    if (cover) cover->file.start_flush();
    if (received.copy) {
        if (auto flushed = received.copy->flush(); !flushed) return std::unexpected(std::move(flushed.error()));
    }
    if (cover) {
        if (auto flushed = cover->file.flush(); !flushed) {
            add_cover_warning(outcome.warnings, file.path, flushed.error());
            cover.reset();
        }
    }

    reached_step("import copy written");
    std::optional<std::filesystem::path> named_cover;
    auto id = insert_book_rows(library, uuid, metadata, cover, named_cover, outcome.warnings, received);
    if (!id) {
        if (named_cover) remove_quietly(*named_cover);
        return std::unexpected(std::move(id.error()));
    }

    auto book = load_existing_book(library, *id);
    if (!book) return std::unexpected(std::move(book.error()));
    outcome.book = std::move(*book);
    outcome.created = true;
    return outcome;
}

}  // namespace

CoreResult<ImportOutcome> import_book_file(Library& library, const std::filesystem::path& path) {
    auto received = receive_book_file(library, path);
    if (!received) return std::unexpected(std::move(received.error()));
    auto known = book_id_by_sha(library, received->file.sha256);
    if (!known) return std::unexpected(std::move(known.error()));
    if (!*known) return import_new_file(library, *received);

    // The content is stored already: no row and no copy, also when the stored copy is gone.
    ImportOutcome outcome;
    if (auto refreshed = refresh_imported_book(library, **known, *received, outcome.warnings); !refreshed) {
        return std::unexpected(std::move(refreshed.error()));
    }
    auto book = load_existing_book(library, **known);
    if (!book) return std::unexpected(std::move(book.error()));
    outcome.book = std::move(*book);
    outcome.created = false;
    return outcome;
}

CoreResult<ReceivedFile> receive_book_file(Library& library, const std::filesystem::path& path) {
    auto source = open_regular_file(path);
    if (!source) return std::unexpected(std::move(source.error()));
    ReceivedFile received;
    received.file.path = path;
    int content = source->get();
    if (library.folder) {
        const auto books = *library.folder / "books";
        std::error_code ec;
        std::filesystem::create_directories(books, ec);
        if (ec) return std::unexpected(CoreError::io(ec));
        auto copy = TemporaryFile::create(books);
        if (!copy) return std::unexpected(std::move(copy.error()));
        if (auto room = check_room(source->get(), *copy); !room) return std::unexpected(std::move(room.error()));
        received.copy.emplace(std::move(*copy));
        content = received.copy->fd();
    }
    auto streamed = stream_content(source->get(), received.copy ? &*received.copy : nullptr);
    if (!streamed) return std::unexpected(std::move(streamed.error()));
    reached_step("import source copied");
    // Judged from the copy: what is stored is what was hashed, whatever happens to the source.
    auto kind = inspect_book_content(content, path);
    if (!kind) return std::unexpected(std::move(kind.error()));
    received.file.size = streamed->size;
    received.file.sha256 = std::move(streamed->sha256);
    received.file.format = kind->format;
    received.file.protection = kind->protection;
    return received;
}

CoreResult<std::optional<std::int64_t>> book_id_by_sha(Library& library, std::string_view sha256) {
    return query_optional_int64(library.connection, "SELECT book_id FROM files WHERE sha256 = ?1", sha256);
}

CoreResult<void> refresh_imported_book(Library& library, std::int64_t id, const ReceivedFile& received,
                                       std::vector<std::string>& warnings) {
    const InspectedFile& file = received.file;
    if (!is_unprotected_epub(file)) return {};
    auto book = load_existing_book(library, id);
    if (!book) return std::unexpected(std::move(book.error()));

    if (book->metadata.authors.empty()) {
        auto read = read_epub_metadata(received.content_path());
        if (!read) return std::unexpected(std::move(read.error()));
        book->metadata.authors = std::move(read->authors);
    }

    std::optional<std::string> stored_cover;
    std::error_code ec;
    if (book->cover_path && std::filesystem::is_regular_file(*book->cover_path, ec)) {
        stored_cover = stored_form(library, *book->cover_path);
    } else if (library.folder) {
        const auto cover = cover_or_warning(library, file.path, open_epub_package(received.content_path()), book->uuid, warnings);
        if (cover) stored_cover = stored_form(library, *cover);
    }

    Database& db = library.connection;
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto updated = db.execute("UPDATE books SET metadata = ?1, cover_path = ?2 WHERE id = ?3",
                              metadata_to_json(book->metadata), stored_cover, id);
    if (!updated) return std::unexpected(std::move(updated.error()));
    auto marked = db.execute("UPDATE files SET protection = 'none' WHERE sha256 = ?1", file.sha256);
    if (!marked) return std::unexpected(std::move(marked.error()));
    return transaction->commit();
}

Metadata metadata_from_file_name(const std::filesystem::path& path) {
    Metadata metadata;
    metadata.title = kUntitled;
    const auto name = file_name_of(path);
    if (!name) return metadata;
    const auto dot = extension_dot(*name);
    const std::string_view stem = dot ? name->substr(0, *dot) : *name;
    if (is_valid_utf8(stem)) metadata.title = stem;
    return metadata;
}

CoreResult<StoredCopy> book_file_destination(Library& library, ReceivedFile& received) {
    if (received.copy && library.folder) {
        if (auto flushed = received.copy->flush(); !flushed) return std::unexpected(std::move(flushed.error()));
    }
    auto placed = place_book_copy(library, received);
    if (!placed) return std::unexpected(std::move(placed.error()));
    if (auto synced = sync_folders(placed->folders_to_flush); !synced) return std::unexpected(std::move(synced.error()));
    return std::move(placed->copy);
}

void remove_copy_after_failure(Library& library, const InspectedFile& file, const StoredCopy& copy) {
    if (!copy.written) return;
    Database& db = library.connection;
    // The failed transaction may still hold the write lock; if SQLite ended it, take it again.
    std::optional<Transaction> own;
    if (!db.in_transaction()) {
        auto begun = Transaction::begin(db);
        if (!begun) return;  // unsure whether another connection needs it: keep it
        own.emplace(std::move(*begun));
    }
    auto in_use = stored_copy_in_use(db, file.sha256);
    if (in_use && !*in_use) remove_quietly(copy.path);
}

std::optional<std::filesystem::path> extract_epub_cover(Library& library, const std::filesystem::path& path,
                                                        std::string_view cover_name,
                                                        std::vector<std::string>& warnings) {
    if (!library.folder) return std::nullopt;
    return cover_or_warning(library, path, open_epub_package(path), cover_name, warnings);
}

std::optional<std::filesystem::path> extract_epub_cover(Library& library, const ReceivedFile& received,
                                                        std::string_view cover_name,
                                                        std::vector<std::string>& warnings) {
    if (!library.folder) return std::nullopt;
    return cover_or_warning(library, received.file.path, open_epub_package(received.content_path()), cover_name,
                            warnings);
}

CoreResult<void> insert_file_row(Database& db, std::int64_t book_id, const InspectedFile& file,
                                 std::string_view stored_path) {
    auto inserted = db.execute("INSERT INTO files (book_id, format, protection, path, size, sha256) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                               book_id, format_name(file.format), protection_name(file.protection), stored_path,
                               static_cast<std::int64_t>(file.size), file.sha256);
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    return {};
}

}  // namespace lekta
