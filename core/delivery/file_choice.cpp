/*
 * Walks a list of formats in order of preference, once to find a file that can go and once to
 * explain why none can. The explanation never looks at the disk, so its "missing" reason holds
 * only after choose_book_file found nothing for the same book and formats.
 */
#include "core/delivery/file_choice.hpp"

#include <sys/stat.h>

namespace lekta {

namespace {

const BookFile* first_of(const Book& book, Format format, bool unprotected_only) {
    for (const BookFile& file : book.files) {
        if (file.format == format && (!unprotected_only || file.protection == Protection::none)) return &file;
    }
    return nullptr;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<ChosenFile> choose_book_file(const Book& book, std::span<const SendableFormat> formats) {
    for (const SendableFormat& format : formats) {
        const BookFile* file = first_of(book, format.format, true);
        // The result points into `book.files`, so the book must outlive it.
        if (file && is_regular_file(file->path)) return ChosenFile{file, format.extension};
    }
    return std::nullopt;
}

std::string refusal_text(const Book& book, std::span<const SendableFormat> formats, std::string_view no_file_reason) {
    std::string_view reason = no_file_reason;
    for (const SendableFormat& format : formats) {
        const BookFile* file = first_of(book, format.format, false);
        if (!file) continue;
        switch (file->protection) {
            case Protection::drm: reason = "is protected by DRM."; break;
            case Protection::unknown: reason = "has a file that cannot be read."; break;
            case Protection::none: reason = "is missing its file on disk."; break;
        }
        // Leaves the loop, where the breaks above leave just the switch, so later formats cannot
        // change the reason.
        break;
    }
    return "\"" + book.metadata.title + "\" " + std::string(reason);
}

}  // namespace lekta
