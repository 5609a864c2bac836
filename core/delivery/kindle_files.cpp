/*
 * Turns a list of books into files in a fresh work folder. Each book either yields a copy, perhaps
 * with a note, or a refusal line, and a refused book does not stop the others. The folder has to
 * be new, so a path from kindle_work_dir serves one call.
 */
#include "core/delivery/kindle_files.hpp"

#include <array>

#include "core/base/file_names.hpp"
#include "core/base/random_uuid.hpp"
#include "core/books/epub_write.hpp"
#include "core/delivery/copy_names.hpp"
#include "core/delivery/file_choice.hpp"
#include "core/delivery/work_folder.hpp"

namespace lekta {

namespace {

constexpr std::array<SendableFormat, 3> kKindleFormats{{
    {Format::epub, "epub"},
    {Format::pdf, "pdf"},
    {Format::txt, "txt"},
}};

constexpr std::string_view kNoKindleFileReason = "has no EPUB, PDF or TXT file, which Send to Kindle needs.";

}  // namespace

std::filesystem::path kindle_work_dir() {
    return system_temp_folder() / kKindleWorkFolderName / random_uuid_v4();
}

CoreResult<void> make_kindle_work_folder(const std::filesystem::path& folder) {
    // The shared parent comes first, since the private folder is made inside it.
    if (auto shared = make_own_folder(folder.parent_path()); !shared) return shared;
    return make_private_folder(folder);
}

CoreResult<PickedFiles> pick_file_to_send(const std::vector<Book>& books, const std::filesystem::path& folder) {
    if (auto made = make_kindle_work_folder(folder); !made) return std::unexpected(std::move(made.error()));
    PickedFiles picked;
    CopyNames names;
    for (const Book& book : books) {
        const auto chosen = choose_book_file(book, kKindleFormats);
        if (!chosen) {
            picked.refusals.push_back(refusal_text(book, kKindleFormats, kNoKindleFileReason));
            continue;
        }
        const std::filesystem::path copy = folder / names.take(clean_file_name_part(book.metadata.title), chosen->extension);
        auto written = write_epub_copy(book, *chosen->file, copy);
        // A failed copy ends the whole call and drops the lists gathered so far, while copies
        // already written stay in the folder.
        if (!written) return std::unexpected(std::move(written.error()));
        // Success may still carry no note, hence the second test on the inner value.
        if (*written) picked.notes.push_back(std::move(**written));
        picked.files.push_back(copy);
    }
    return picked;
}

}  // namespace lekta
