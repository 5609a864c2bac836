/*
 * Builds a minimal EPUB in memory and writes it as a ZIP archive through libzip. The package,
 * navigation and text documents are made from the TestBook first, then added in a fixed order with
 * the constant parts and the cover. Closing the archive does the actual writing, so the contents
 * must stay alive until then, and an early return discards the archive instead. The paths inside
 * the documents have to agree with the entry names in write_test_book.
 */
#include "core/delivery/test_book.hpp"

#include <zip.h>

#include <array>
#include <memory>

#include "core/base/random_uuid.hpp"
#include "core/books/opf_rewrite.hpp"
#include "core/books/zip.hpp"

namespace lekta {

namespace {

constexpr std::string_view kMimetype = "application/epub+zip";
// The full-path names the package's entry in the archive, so the two change together.
constexpr std::string_view kContainer =
    R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
    R"(<rootfiles><rootfile full-path="OPS/book.opf" media-type="application/oebps-package+xml"/></rootfiles>)"
    R"(</container>)";

// 1980-01-01 00:00:00, the earliest time a ZIP entry holds, set as DOS fields directly so
// that no time zone takes part.
constexpr zip_uint16_t kDosTime = 0;
// Years since 1980 start at bit 9, the month at bit 5 and the day at bit 0, which makes 33 for 1
// January 1980.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

// Frees an archive without writing its changes, for the paths that never reach a successful
// zip_close.
struct ArchiveDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// The frame both XHTML documents share, around the body's content.
std::string xhtml_document(const TestBook& book, std::string_view body) {
    const std::string language = escape_markup(book.language);
    std::string document = R"(<?xml version="1.0" encoding="utf-8"?><!DOCTYPE html>)";
    document += R"(<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops" lang=")";
    document += language;
    document += R"(" xml:lang=")";
    document += language;
    document += R"("><head><title>)";
    document += escape_markup(book.title);
    document += "</title></head><body>";
    // Goes in as markup, so callers must escape the book's own text before passing it.
    document += body;
    document += "</body></html>";
    return document;
}

CoreResult<void> add_entry(zip_t* archive, const char* name, std::string_view content, zip_int32_t method) {
    // The final 0 leaves the buffer with the caller: libzip neither copies nor frees it.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (!source) return std::unexpected(libzip_failure(archive));
    const zip_int64_t index = zip_file_add(archive, name, source, 0);
    if (index < 0) {
        // zip_file_add takes over the source only when it succeeds, so after a failure it must be
        // freed here.
        zip_source_free(source);
        return std::unexpected(libzip_failure(archive));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, at, method, 0) != 0 ||
        zip_file_set_dostime(archive, at, kDosTime, kDosDate, 0) != 0)
        return std::unexpected(libzip_failure(archive));
    return {};
}

}  // namespace

std::string test_book_file_name(std::string_view title) {
    std::string name(title);
    // Replacing single bytes is sound in UTF-8, where these ASCII values never occur inside a
    // longer character. "A/B: C" becomes "A-B- C.epub".
    for (char& c : name)
        if (c == '/' || c == ':' || c == '\\') c = '-';
    return name + ".epub";
}

// The identifier is inserted unescaped, so it must be free of markup, as a UUID is. The hrefs are
// relative to the package's folder, OPS, and the spine's idref must match a manifest id.
std::string test_book_package(const TestBook& book, std::string_view identifier) {
    std::string document = R"(<?xml version="1.0" encoding="utf-8"?>)"
                           R"(<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">)"
                           R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">urn:uuid:)";
    document += identifier;
    document += "</dc:identifier><dc:title>";
    document += escape_markup(book.title);
    document += "</dc:title><dc:creator>Lekta</dc:creator><dc:language>";
    document += escape_markup(book.language);
    document += R"(</dc:language><meta property="dcterms:modified">2026-01-01T00:00:00Z</meta>)"
                R"(<meta name="cover" content="cover"/></metadata><manifest>)"
                R"(<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>)"
                R"(<item id="text" href="text.xhtml" media-type="application/xhtml+xml"/>)"
                R"(<item id="cover" href="cover.jpg" media-type="image/jpeg" properties="cover-image"/>)"
                R"(</manifest><spine><itemref idref="text"/></spine></package>)";
    return document;
}

std::string test_book_navigation(const TestBook& book) {
    return xhtml_document(book, R"(<nav epub:type="toc"><ol><li><a href="text.xhtml">)" + escape_markup(book.title) +
                                    "</a></li></ol></nav>");
}

std::string test_book_text(const TestBook& book) {
    return xhtml_document(book, "<h1>" + escape_markup(book.title) + "</h1><p>" + escape_markup(book.text) + "</p>");
}

CoreResult<void> write_test_book(const std::filesystem::path& path, const TestBook& book, std::string_view cover_jpeg) {
    // The documents must outlive the archive: libzip reads them when it closes.
    const std::string package = test_book_package(book, random_uuid_v4());
    const std::string navigation = test_book_navigation(book);
    const std::string text = test_book_text(book);
    struct Entry {
        const char* name;
        std::string_view content;
        zip_int32_t method;
    };
    // The order matters: EPUB wants "mimetype" as the first entry and uncompressed, so that a
    // reader can recognise the format from the first bytes.
    const std::array<Entry, 6> entries = {{
        {"mimetype", kMimetype, ZIP_CM_STORE},
        {"META-INF/container.xml", kContainer, ZIP_CM_DEFLATE},
        {"OPS/book.opf", package, ZIP_CM_DEFLATE},
        {"OPS/nav.xhtml", navigation, ZIP_CM_DEFLATE},
        {"OPS/text.xhtml", text, ZIP_CM_DEFLATE},
        {"OPS/cover.jpg", cover_jpeg, ZIP_CM_DEFLATE},
    }};

    int code = 0;
    std::unique_ptr<zip_t, ArchiveDiscarder> archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) {
        zip_error_t error;
        // With no archive to ask, the error has to be built from the code that zip_open returned.
        zip_error_init_with_code(&error, code);
        CoreError failure = libzip_failure(&error);
        zip_error_fini(&error);
        return std::unexpected(std::move(failure));
    }
    for (const Entry& entry : entries)
        if (auto added = add_entry(archive.get(), entry.name, entry.content, entry.method); !added) return added;
    // When closing fails, the archive is still allocated, so its error can be read and the
    // pointer's deleter then discards it.
    if (zip_close(archive.get()) != 0) return std::unexpected(libzip_failure(archive.get()));
    archive.release();  // zip_close freed it
    return {};
}

}  // namespace lekta
