/*
 * Turns image bytes into a file under `covers` and points the book's row at it. An image given as
 * a path is first read whole into memory and then takes the same route as bytes. The book, the
 * image, the uuid and the library folder are checked before anything is written. The file comes
 * before the row, so a failed write leaves the row's cover path as it was, while a failed row
 * update leaves the new file in place.
 */
#include "core/library/covers.hpp"

#include "core/base/replacing_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/library/book_loading.hpp"
#include "core/base/sha256.hpp"
#include "core/base/unicode.hpp"

namespace lekta {

namespace {

CoreError book_not_found(std::int64_t id) { return CoreError::not_found("book " + std::to_string(id)); }

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Writes the bytes under a temporary name beside the target and renames it into place, so the
// target name never holds a partly written image.
CoreResult<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    auto file = ReplacingFile::create(target);
    if (!file) return std::unexpected(std::move(file.error()));
    if (auto written = file->write(bytes); !written) return written;
    return file->commit();
}

CoreResult<std::string> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(CoreError::io(errno));
    std::string content;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A signal can interrupt the read before any byte arrives; that is no failure, so the
            // read is tried again.
            if (errno == EINTR) continue;
            // Kept before closing, because close may itself change errno.
            const int error = errno;
            ::close(fd);
            return std::unexpected(CoreError::io(error));
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

}  // namespace

// The extension is looked for only after the last separator, so a dot in a folder name does not
// count: "a.b/cover" gives "jpg", "x/Cover.PNG" gives "png". In "pic.png?w=2" the text after the
// dot has 7 characters, over the limit of 5, so the result is "jpg".
std::string lowercase_extension(std::string_view name) {
    const auto separator = name.find_last_of("/\\");
    const std::string_view last = separator == std::string_view::npos ? name : name.substr(separator + 1);
    const auto dot = last.rfind('.');
    if (dot == std::string_view::npos) return "jpg";
    const std::string_view extension = last.substr(dot + 1);
    if (extension.empty() || extension.size() > 5) return "jpg";
    for (char c : extension) {
        if (!is_ascii_alnum(c)) return "jpg";
    }
    return ascii_lower(extension);
}

std::string cover_extension(std::string_view name) {
    std::string extension = lowercase_extension(name);
    for (const std::string_view image : {"jpg", "jpeg", "png", "gif", "webp", "avif", "bmp", "svg"}) {
        if (extension == image) return extension;
    }
    return "jpg";
}

// Hexadecimal digits and hyphens leave no room for a separator or a dot, so an accepted uuid
// cannot lead out of the folder its file is meant for.
bool is_file_name_safe_uuid(std::string_view uuid) {
    if (uuid.empty()) return false;
    for (char c : uuid) {
        if (!is_hex_digit(c) && c != '-') return false;
    }
    return true;
}

std::string cover_file_name(std::string_view uuid, std::string_view sha256_hex, std::string_view extension) {
    std::string name(uuid);
    name += '-';
    name += sha256_hex.substr(0, 12);
    name += '.';
    name += extension;
    return name;
}

CoreResult<Book> save_cover(Library& library, std::int64_t id, std::string_view image, std::string_view hint) {
    auto loaded = load_book(library, id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (!*loaded) return std::unexpected(book_not_found(id));
    // Checked after the book is loaded, so an unknown id is reported as not found even when the
    // image is empty too.
    if (image.empty()) return std::unexpected(CoreError::invalid(std::string(kEmptyCoverText)));
    // A uuid may come from another device; only a plain one may become part of a path.
    const std::string& uuid = (*loaded)->uuid;
    if (!is_file_name_safe_uuid(uuid)) return std::unexpected(CoreError::invalid(std::string(kUnusableUuidText)));
    if (!library.folder) return std::unexpected(CoreError::io(ENOENT));

    while (hint.starts_with('.')) hint.remove_prefix(1);
    // The made-up name "cover." lets a bare hint pass through the same rules as a file name. The
    // hint ".JPEG" has lost its dot by now and becomes "cover.JPEG", then "jpeg". An empty hint
    // leaves "cover.", which has no extension and gives "jpg".
    std::string extension = cover_extension("cover." + std::string(hint));
    // One spelling for both, so the same image hinted as "jpeg" and as "jpg" ends up under one
    // file name.
    if (extension == "jpeg") extension = "jpg";

    const std::filesystem::path file = *library.folder / "covers" / cover_file_name(uuid, sha256_hex(image), extension);
    std::error_code ec;
    // The name carries the start of the image's digest, so a file already there is taken to hold
    // this image and is not written again. A check that fails counts as no file and leads to the
    // write.
    if (!std::filesystem::is_regular_file(file, ec)) {
        if (auto written = write_file_atomically(file, image); !written) return std::unexpected(std::move(written.error()));
    }

    auto updated = library.connection.execute("UPDATE books SET cover_path = ?1 WHERE id = ?2",
                                              to_stored_path(*library.folder, file), id);
    if (!updated) return std::unexpected(std::move(updated.error()));

    auto reloaded = load_book(library, id);
    if (!reloaded) return std::unexpected(std::move(reloaded.error()));
    // An UPDATE that matches no row still succeeds, so a book deleted since the first load is
    // noticed only here.
    if (!*reloaded) return std::unexpected(book_not_found(id));
    return std::move(**reloaded);
}

CoreResult<Book> set_cover_from_file(Library& library, std::int64_t id, const std::filesystem::path& image_file) {
    auto content = read_whole_file(image_file);
    if (!content) return std::unexpected(std::move(content.error()));
    return save_cover(library, id, *content, lowercase_extension(path_text(image_file.native())));
}

// The error_code form makes a failed check, such as an unreadable folder, answer false instead of
// throwing.
bool has_cover_file(const Book& book) {
    std::error_code ec;
    return book.cover_path && std::filesystem::is_regular_file(*book.cover_path, ec);
}

}  // namespace lekta
