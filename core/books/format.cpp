#include "core/books/format.hpp"

#include "core/base/regular_file.hpp"
#include "core/base/unicode.hpp"
#include "core/books/xml_pull.hpp"
#include "core/books/zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace lekta {

namespace {

constexpr std::string_view kRightsEntry = "META-INF/rights.xml";
constexpr std::string_view kEncryptionEntry = "META-INF/encryption.xml";
// Font obfuscation as the EPUB Open Container Format defines it, and Adobe's.
constexpr std::string_view kIdpfFontObfuscation = "http://www.idpf.org/2008/embedding";
constexpr std::string_view kAdobeFontObfuscation = "http://ns.adobe.com/pdf/enc#RC";

constexpr std::size_t kPalmHeaderBytes = 78;

// One read() call, retried only when a signal interrupted it.
ssize_t read_once(int fd, void* buffer, std::size_t length) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, length);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Reads until length bytes or the end of the file; the count read, or -1.
ssize_t read_fully(int fd, unsigned char* buffer, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const auto n = read_once(fd, buffer + done, length - done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

std::uint32_t be16(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The protection of a ZIP-based book (EPUB, CBZ) by its DRM markers.
CoreResult<Protection> zip_protection(int fd) {
    if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(CoreError::io(errno));
    const auto archive = ZipArchive::open_descriptor(fd);
    if (!archive) return Protection::unknown;
    if (const auto rights = archive->find(kRightsEntry); rights && archive->read(*rights, 0)) {
        return Protection::drm;
    }
    if (!archive->find(kEncryptionEntry)) return Protection::none;
    const auto manifest = archive->read_text(kEncryptionEntry);
    if (!manifest) return std::unexpected(manifest.error());
    const auto drm = encryption_is_drm(*manifest);
    if (!drm) return std::unexpected(drm.error());
    return *drm ? Protection::drm : Protection::none;
}

// The protection of a PalmDB book (MOBI, AZW3) by the encryption type of its record 0.
// Anything short or unreadable is unknown, never an error.
Protection palm_protection(int fd) {
    if (::lseek(fd, 0, SEEK_SET) < 0) return Protection::unknown;
    std::array<unsigned char, kPalmHeaderBytes> header{};
    if (read_once(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) {
        return Protection::unknown;
    }
    if (be16(&header[76]) == 0) return Protection::unknown;
    std::array<unsigned char, 8> first_record{};
    if (read_fully(fd, first_record.data(), first_record.size()) != static_cast<ssize_t>(first_record.size())) {
        return Protection::unknown;
    }
    if (::lseek(fd, static_cast<off_t>(be32(first_record.data())), SEEK_SET) < 0) return Protection::unknown;
    std::array<unsigned char, 16> palmdoc{};
    if (read_once(fd, palmdoc.data(), palmdoc.size()) != static_cast<ssize_t>(palmdoc.size())) {
        return Protection::unknown;
    }
    return be16(&palmdoc[12]) != 0 ? Protection::drm : Protection::none;
}

}  // namespace

Format format_from_file_name(const std::filesystem::path& path) {
    const auto name = path.filename().native();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return Format::unknown;
    const auto extension = std::string_view(name).substr(dot + 1);
    if (!is_valid_utf8(extension)) return Format::unknown;
    const auto lower = ascii_lower(extension);
    if (lower == "epub") return Format::epub;
    if (lower == "pdf") return Format::pdf;
    if (lower == "mobi" || lower == "prc") return Format::mobi;
    if (lower == "azw3" || lower == "azw" || lower == "kfx") return Format::azw3;
    if (lower == "cbz") return Format::cbz;
    if (lower == "cbr") return Format::cbr;
    if (lower == "txt") return Format::txt;
    return Format::unknown;
}

CoreResult<bool> encryption_is_drm(std::string_view manifest) {
    xml::Reader reader(manifest);
    std::size_t encrypted = 0;
    std::size_t methods = 0;
    std::size_t obfuscations = 0;
    while (true) {
        auto next = reader.next();
        if (!next) return std::unexpected(CoreError::xml(next.error().message));
        if (!*next) break;
        const auto& event = **next;
        if (!event.is_tag_open()) continue;
        const auto local = event.local();
        if (local == "EncryptedData") {
            ++encrypted;
        } else if (local == "EncryptionMethod") {
            ++methods;
            bool obfuscation = false;
            for (const auto& attribute : xml::read_attributes(event)) {
                if (!attribute) return std::unexpected(CoreError::xml(attribute.error().message));
                if (attribute->name != "Algorithm") continue;
                const auto value = xml::decode_references(attribute->raw_value);
                if (!value) return std::unexpected(CoreError::xml(value.error().message));
                obfuscation = *value == kIdpfFontObfuscation || *value == kAdobeFontObfuscation;
            }
            if (obfuscation) ++obfuscations;
        }
    }
    const bool only_fonts = encrypted > 0 && methods == encrypted && obfuscations == methods;
    return !only_fonts;
}

CoreResult<BookKind> inspect_book_content(int fd, const std::filesystem::path& name) {
    BookKind kind;
    kind.format = format_from_file_name(name);
    if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(CoreError::io(errno));
    std::array<unsigned char, 8> magic{};
    const auto n = read_once(fd, magic.data(), magic.size());
    if (n < 0) return std::unexpected(CoreError::io(errno));
    const bool has_magic = n >= 4;
    if (has_magic && std::memcmp(magic.data(), "%PDF", 4) == 0) {
        kind.format = Format::pdf;
        kind.protection = Protection::none;
        return kind;
    }
    if (has_magic && kind.format == Format::unknown && std::memcmp(magic.data(), "PK\x03\x04", 4) == 0) {
        kind.format = Format::epub;
    }
    switch (kind.format) {
        case Format::pdf:
        case Format::cbr:
        case Format::txt:
            kind.protection = Protection::none;
            break;
        case Format::unknown:
            kind.protection = Protection::unknown;
            break;
        case Format::epub:
        case Format::cbz: {
            auto protection = zip_protection(fd);
            if (!protection) return std::unexpected(std::move(protection.error()));
            kind.protection = *protection;
            break;
        }
        case Format::mobi:
        case Format::azw3:
            kind.protection = palm_protection(fd);
            break;
    }
    return kind;
}

CoreResult<InspectedFile> inspect_book_file(const std::filesystem::path& path) {
    auto file = open_regular_file(path);
    if (!file) return std::unexpected(std::move(file.error()));
    auto content = stream_content(file->get());
    if (!content) return std::unexpected(std::move(content.error()));
    auto kind = inspect_book_content(file->get(), path);
    if (!kind) return std::unexpected(std::move(kind.error()));
    return InspectedFile{path, content->size, std::move(content->sha256), kind->format, kind->protection};
}

}  // namespace lekta
