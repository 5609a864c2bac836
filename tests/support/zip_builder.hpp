/*
 * Builds archives for tests with libzip. write_zip turns a list of names and contents into a file,
 * and write_epub puts the fixed EPUB entries in front of the caller's own and passes the whole
 * list to it. Failures of libzip surface as std::runtime_error.
 */
#pragma once

#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lekta::testing {

struct ZipEntrySpec {
    std::string name;
    std::string content;
};

// Writes a ZIP archive with these entries in this order (DEFLATE, names stored as given).
inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntrySpec>& entries) {
    int code = 0;
    // ZIP_TRUNCATE drops what an existing file at this path held, so the archive contains just the
    // given entries.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) throw std::runtime_error("zip_open failed");
    for (const auto& entry : entries) {
        // The final 0 leaves the buffer with the caller. libzip reads the content when the archive
        // is closed, so the entries must stay alive and unchanged until zip_close.
        zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        if (!source || zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW) < 0) {
            // zip_file_add takes over the source only when it succeeds, so after a failure it
            // still has to be freed here.
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("zip_file_add failed");
        }
    }
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open, and discarding it releases it without
        // writing.
        zip_discard(archive);
        throw std::runtime_error("zip_close failed");
    }
}

// A minimal EPUB: the container naming opf_path, the package document and further entries.
inline void write_epub(const std::filesystem::path& path, const std::string& opf_path, const std::string& opf,
                       std::vector<ZipEntrySpec> more = {}) {
    std::vector<ZipEntrySpec> entries{
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n  <rootfiles>\n    <rootfile full-path=\"" +
             opf_path + "\" media-type=\"application/oebps-package+xml\"/>\n  </rootfiles>\n</container>\n"},
        {opf_path, opf},
    };
    for (auto& entry : more) entries.push_back(std::move(entry));
    write_zip(path, entries);
}

}  // namespace lekta::testing
