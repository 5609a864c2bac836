/*
 * Reads calibre's whole catalogue, then handles its books one at a time. For each book the files
 * go in first, and the first one that succeeds fixes the library book that the later files join;
 * metadata, rating and cover follow. Failures within a book become lines of the shared report and
 * the loop goes on, while a catalogue failure ends the call before any book is touched.
 */
#include "core/calibre/calibre_import.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "core/base/unicode.hpp"
#include "core/calibre/add_book_file.hpp"
#include "core/calibre/calibre_files.hpp"
#include "core/calibre/calibre_merge.hpp"
#include "core/calibre/calibre_reader.hpp"
#include "core/library/book_loading.hpp"
#include "core/library/covers.hpp"
#include "core/library/import_book.hpp"
#include "core/library/metadata_edit.hpp"

namespace lekta {

namespace {

// The whole catalogue, read while the calibre database is open and closed before any file is
// copied.
CoreResult<std::vector<CalibreBook>> read_catalogue(std::string_view folder) {
    const std::filesystem::path database = std::filesystem::path(folder) / "metadata.db";
    struct stat st {};
    // Checked ahead of the open so that a missing catalogue is reported as NotFound and not as a
    // database error.
    if (::stat(database.c_str(), &st) != 0) {
        return std::unexpected(CoreError::not_found("no metadata.db in " + std::string(folder)));
    }
    Database::OpenOptions options;
    options.create = false;
    options.read_only = true;
    options.uri = false;
    options.no_mutex = true;
    auto calibre = Database::open(database, options);
    if (!calibre) return std::unexpected(std::move(calibre.error()));
    return import_calibre_library(*calibre);
}

bool names_regular_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Calibre rates from 0 to 10 (half stars); the library from 1 to 5.
std::uint8_t stars_of(std::int64_t calibre_rating) {
    // Halves round up: 7 gives 3 + 1 = 4 stars and 10 gives 5. The clamp keeps values outside
    // calibre's range within 1 to 5.
    const std::int64_t halved = calibre_rating / 2 + calibre_rating % 2;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(halved, 1, 5));
}

// Steps after the files: metadata, rating and cover of the library book.
CoreResult<void> finish_book(Library& library, const CalibreBook& calibre, const std::filesystem::path& folder,
                             std::int64_t id, bool created) {
    // Loaded after the file imports, so the merge sees the metadata they left in the book.
    auto book = load_existing_book(library, id);
    if (!book) return std::unexpected(std::move(book.error()));

    const MetadataPatch patch = merge_calibre_metadata(calibre, *book, created);
    if (patch_changes_anything(patch)) {
        if (auto saved = save_metadata(library, id, patch); !saved) return std::unexpected(std::move(saved.error()));
    }
    // A calibre rating of 0 counts as unrated; without this test stars_of would turn it into 1
    // star. A rating the book already has is kept.
    if (!book->rating && calibre.rating && *calibre.rating > 0) {
        if (auto rated = save_rating(library, id, stars_of(*calibre.rating)); !rated) return rated;
    }
    if (has_cover_file(*book)) return {};
    const auto cover = folder / "cover.jpg";
    if (!names_regular_file(cover)) return {};
    // The first copy was loaded before the saves above, so the cover is checked on a fresh one
    // right before it would be replaced.
    auto again = load_existing_book(library, id);
    if (!again) return std::unexpected(std::move(again.error()));
    if (has_cover_file(*again)) return {};
    if (auto set = set_cover_from_file(library, id, cover); !set) return std::unexpected(std::move(set.error()));
    return {};
}

void import_one_book(Library& library, const std::filesystem::path& calibre_folder, const CalibreBook& calibre,
                     CalibreImportReport& report) {
    const auto book_line = [&](const CoreError& error) {
        report.errors.push_back(calibre.title + ": " + core_error_display(error));
    };
    // Must come before the join below: appending an absolute path with / would discard
    // calibre_folder.
    if (auto refused = refuse_outside_folder(calibre.path)) return book_line(*refused);

    const std::filesystem::path folder = calibre_folder / calibre.path;
    auto files = list_calibre_book_files(folder);
    if (!files) return book_line(files.error());
    if (files->empty()) {
        ++report.skipped_missing;
        return;
    }

    std::optional<std::int64_t> book_id;
    bool created = false;
    for (const auto& file : *files) {
        // If the first of three files fails, the second is imported as a book and the third is
        // added to it.
        auto outcome = book_id ? add_file_to_book(library, *book_id, file) : import_book_file(library, file);
        if (!outcome) {
            report.errors.push_back(calibre.title + ": " + path_text(file.native()) + ": " +
                                    core_error_display(outcome.error()));
            continue;
        }
        ++report.files_imported;
        std::ranges::move(outcome->warnings, std::back_inserter(report.warnings));
        if (!book_id) {
            book_id = outcome->book.id;
            // Taken from the file that set book_id, since add_file_to_book reports false for the
            // later ones.
            created = outcome->created;
        }
    }
    // Every file failed and has its own error line, so the book is not counted as skipped too.
    if (!book_id) return;
    if (created) ++report.books_created;
    // A failure here adds an error line but leaves the imported files and the counts as they are.
    if (auto finished = finish_book(library, calibre, folder, *book_id, created); !finished) {
        book_line(finished.error());
    }
}

}  // namespace

std::optional<CoreError> refuse_outside_folder(std::string_view book_path) {
    // A NUL would cut the path short in the C calls that take it. Only a whole ".." component is
    // refused: "a..b" passes, while "a/../b" is refused even though it would end up inside.
    const bool outside = book_path.starts_with('/') || book_path.find('\0') != std::string_view::npos ||
                         std::ranges::any_of(path_components(book_path), [](std::string_view c) { return c == ".."; });
    if (!outside) return std::nullopt;
    return CoreError::invalid("book folder \"" + std::string(book_path) + "\" is not inside the Calibre library");
}

CoreResult<CalibreImportReport> import_calibre_folder(Library& library, std::string_view folder,
                                                      const CalibreProgress& progress) {
    auto catalogue = read_catalogue(folder);
    if (!catalogue) return std::unexpected(std::move(catalogue.error()));

    CalibreImportReport report;
    report.books_seen = catalogue->size();
    const std::filesystem::path calibre_folder(folder);
    std::uint64_t done = 0;
    for (const auto& calibre : *catalogue) {
        import_one_book(library, calibre_folder, calibre, report);
        // Also called for books that failed or were skipped, so the last call has done equal to
        // the total.
        if (progress) progress(++done, report.books_seen);
    }
    return report;
}

}  // namespace lekta
