#include "core/books/epub_write.hpp"

#include "core/books/epub.hpp"
#include "core/books/opf_edit.hpp"
#include "core/books/opf_rewrite.hpp"
#include "core/base/replacing_file.hpp"
#include "core/base/unicode.hpp"
#include "core/books/zip.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <memory>

namespace lekta {

namespace {

// Entries written anew are dated 1980-01-01 00:00:00, the earliest a ZIP time stamp holds.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint32_t kRegularFile0644 = (S_IFREG | 0644) << 16;

struct ArchiveDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Gives the entry new content: DEFLATE, the fixed date, a regular file 0644, and none of
// the extra fields the old entry carried.
CoreResult<void> set_entry_content(zip_t* archive, std::optional<zip_uint64_t> index,
                                   std::string_view name, std::string_view content) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (!source) return std::unexpected(libzip_failure(archive));
    if (index) {
        if (zip_file_replace(archive, *index, source, 0) != 0) {
            zip_source_free(source);
            return std::unexpected(libzip_failure(archive));
        }
    } else {
        const std::string owned(name);
        const auto added = zip_file_add(archive, owned.c_str(), source, ZIP_FL_ENC_GUESS);
        if (added < 0) {
            zip_source_free(source);
            return std::unexpected(libzip_failure(archive));
        }
        index = static_cast<zip_uint64_t>(added);
    }
    if (zip_set_file_compression(archive, *index, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive, *index, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(archive, *index, 0, ZIP_OPSYS_UNIX, kRegularFile0644) !=
            0 ||
        zip_file_extra_field_delete(archive, *index, ZIP_EXTRA_FIELD_ALL,
                                    ZIP_FL_CENTRAL | ZIP_FL_LOCAL) != 0) {
        return std::unexpected(libzip_failure(archive));
    }
    return {};
}

std::string note_without_edits(const Book& book, const CoreError& error) {
    return "\"" + book.metadata.title +
           "\" was copied without your edits: " + core_error_display(error) + ".";
}

std::string note_original_cover(const Book& book, const std::string& warning) {
    return "\"" + book.metadata.title + "\" was copied with its original cover: " + warning + ".";
}

// What the edit of an EPUB comes to before anything is written.
struct PreparedEdit {
    std::string opf_path;
    std::string new_text;
    bool changed = false;
    std::optional<CoverEdit> cover;
    std::optional<std::string> cover_warning;  // why the cover could not be replaced
};

CoreResult<PreparedEdit> prepare_edit(const Book& book, const std::filesystem::path& book_file,
                                      const std::optional<std::filesystem::path>& cover_file) {
    const auto archive = ZipArchive::open(book_file);
    if (!archive) return std::unexpected(archive.error());
    PreparedEdit prepared;
    auto opf_path = read_opf_path(*archive);
    if (!opf_path) return std::unexpected(std::move(opf_path.error()));
    prepared.opf_path = std::move(*opf_path);
    const auto opf = archive->read_text(prepared.opf_path);
    if (!opf) return std::unexpected(opf.error());

    auto scanned = scan_opf(std::string(without_byte_order_marks(*opf)));
    if (!scanned) return std::unexpected(std::move(scanned.error()));
    OpfEdit& edit = *scanned;
    if (auto rewritten = write_opf_metadata(edit, book.metadata); !rewritten) {
        return std::unexpected(std::move(rewritten.error()));
    }
    if (cover_file) {
        auto cover = replace_epub_cover(edit, *archive, prepared.opf_path, *cover_file);
        if (cover)
            prepared.cover = std::move(*cover);
        else
            prepared.cover_warning = core_error_display(cover.error());
    }
    auto new_text = apply_splices(edit);
    if (!new_text) return std::unexpected(std::move(new_text.error()));
    prepared.new_text = std::move(*new_text);
    prepared.changed = prepared.new_text != edit.text || prepared.cover.has_value();
    if (!prepared.changed) return prepared;

    // The new document must read back with the book's title; anything else means the
    // document has a form the splicing did not foresee.
    const auto check = parse_opf_metadata(prepared.new_text);
    if (!check) return std::unexpected(check.error());
    if (check->title != trim_white_space(book.metadata.title)) {
        return std::unexpected(CoreError::invalid(std::string(kUnusualFormText)));
    }
    return prepared;
}

// The book file byte for byte, with a note that says why the edits are missing. A failed
// copy is the result instead of the note.
CoreResult<std::optional<std::string>> fall_back(const Book& book, const BookFile& file,
                                                 const std::filesystem::path& destination,
                                                 const CoreError& error) {
    auto note = note_without_edits(book, error);
    if (auto copied = copy_file_replacing(file.path, destination); !copied)
        return std::unexpected(copied.error());
    return std::optional<std::string>{std::move(note)};
}

bool is_regular_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

CoreResult<void> write_edited_archive(const std::filesystem::path& book_file,
                                      std::string_view opf_path, std::string_view opf_text,
                                      const std::optional<CoverEdit>& cover,
                                      const std::filesystem::path& destination) {
    // The book is copied whole and the copy edited in place: libzip then keeps every
    // untouched entry's raw bytes, method, order and extra fields.
    auto file = ReplacingFile::create(destination);
    if (!file) return std::unexpected(std::move(file.error()));
    if (auto copied = file->append_file(book_file); !copied) return copied;
    if (auto closed = file->close(); !closed) return closed;

    int code = 0;
    std::unique_ptr<zip_t, ArchiveDiscarder> archive(
        zip_open(file->temporary_path().c_str(), 0, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        auto failure = libzip_failure(&error);
        zip_error_fini(&error);
        return std::unexpected(std::move(failure));
    }
    bool cover_pending = cover.has_value();
    const auto count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
        if (!raw) return std::unexpected(libzip_failure(archive.get()));
        const std::string_view name(raw);
        if (name == opf_path) {
            if (auto set = set_entry_content(archive.get(), index, name, opf_text); !set)
                return set;
        } else if (cover_pending && name == cover->entry) {
            if (auto set = set_entry_content(archive.get(), index, name, cover->bytes); !set)
                return set;
            cover_pending = false;
        }
    }
    if (cover_pending) {
        if (auto set = set_entry_content(archive.get(), std::nullopt, cover->entry, cover->bytes);
            !set)
            return set;
    }
    if (zip_set_archive_comment(archive.get(), nullptr, 0) != 0)
        return std::unexpected(libzip_failure(archive.get()));
    if (zip_close(archive.get()) != 0) return std::unexpected(libzip_failure(archive.get()));
    archive.release();  // zip_close freed it
    return file->commit();
}

CoreResult<std::optional<std::string>> write_epub_copy(const Book& book, const BookFile& file,
                                                       const std::filesystem::path& destination) {
    struct stat st {};
    if (::stat(file.path.c_str(), &st) != 0) return std::unexpected(CoreError::io(errno));
    if (file.format != Format::epub || file.protection != Protection::none) {
        if (auto copied = copy_file_replacing(file.path, destination); !copied)
            return std::unexpected(copied.error());
        return std::optional<std::string>{};
    }

    std::optional<std::filesystem::path> cover_file;
    if (book.cover_path && is_regular_file(*book.cover_path)) cover_file = *book.cover_path;

    auto prepared = prepare_edit(book, file.path, cover_file);
    if (!prepared) return fall_back(book, file, destination, prepared.error());

    std::optional<std::string> note;
    if (prepared->cover_warning) note = note_original_cover(book, *prepared->cover_warning);
    if (!prepared->changed) {
        auto copied = copy_file_replacing(file.path, destination);
        if (!copied && !note) return std::unexpected(copied.error());
        if (!copied) return fall_back(book, file, destination, copied.error());
        return note;
    }
    auto written = write_edited_archive(file.path, prepared->opf_path, prepared->new_text,
                                        prepared->cover, destination);
    if (!written) return fall_back(book, file, destination, written.error());
    return note;
}

}  // namespace lekta
