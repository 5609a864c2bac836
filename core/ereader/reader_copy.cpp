/*
 * Puts books on a mounted e-reader one after another. For each book copy_files_to_reader chooses a
 * file, writes the prepared copy into a private work folder, compares it with what the reader
 * already holds and streams it over only when the two differ. The helpers report plain errno
 * values or a bool, and the main function decides what each means: a warning, an early end of the
 * loop or a failure of the whole call. Files renamed into place before a failure stay on the
 * reader.
 */
#include "core/ereader/reader_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "core/base/byte_streams.hpp"
#include "core/base/file_descriptor.hpp"
#include "core/base/file_names.hpp"
#include "core/base/random_uuid.hpp"
#include "core/books/book_export.hpp"
#include "core/books/epub_write.hpp"
#include "core/delivery/copy_names.hpp"
#include "core/delivery/file_choice.hpp"
#include "core/delivery/work_folder.hpp"
#include "core/ereader/reader_drives.hpp"

namespace lekta {

namespace {

// The same list serves the choice of a file and the refusal text of a book that has none of these
// formats.
constexpr std::array<SendableFormat, 6> kReaderFormats{{
    {Format::epub, "epub"},
    {Format::pdf, "pdf"},
    {Format::mobi, "mobi"},
    {Format::cbz, "cbz"},
    {Format::cbr, "cbr"},
    {Format::txt, "txt"},
}};

constexpr std::string_view kNoReaderFileReason = "has no file that e-readers can open.";
constexpr std::size_t kChunk = 65536;

std::string io_error_text(int error) { return core_error_display(CoreError::io(error)); }

// Fills the buffer from the file unless it ends first; the count read, or -1 on a failure.
ssize_t read_chunk(int fd, char* buffer, std::size_t size) {
    std::size_t got = 0;
    // A single read may give fewer bytes than asked for. Filling the buffer makes a short count
    // mean the end of the file, which same_content relies on when it compares two counts.
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0) {
            // A signal that interrupts the read before any byte arrived is no failure, so the read
            // is tried again.
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Whether the target holds exactly the prepared bytes: sizes first, then chunk by chunk up
// to the first difference. A file that cannot be opened or read counts as different.
bool same_content(const std::filesystem::path& target, const std::filesystem::path& prepared) {
    FileDescriptor a(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    FileDescriptor b(::open(prepared.c_str(), O_RDONLY | O_CLOEXEC));
    // On a first copy the target does not exist yet, so its open fails and the book gets written.
    if (!a.is_open() || !b.is_open()) return false;
    struct stat sa {}, sb {};
    // The sizes come from the open descriptors, so they belong to the very files read below. The
    // S_ISREG test turns away a folder that bears the target's name, since a folder can be opened
    // for reading too.
    if (::fstat(a.get(), &sa) != 0 || ::fstat(b.get(), &sb) != 0 || !S_ISREG(sa.st_mode) || sa.st_size != sb.st_size) {
        return false;
    }
    std::vector<char> left(kChunk), right(kChunk);
    while (true) {
        const ssize_t got_a = read_chunk(a.get(), left.data(), kChunk);
        const ssize_t got_b = read_chunk(b.get(), right.data(), kChunk);
        // Both sides fill whole chunks until their end: files of 70000 bytes give 65536, then
        // 4464, then 0. Unequal counts mean that one file changed its length after the size test.
        if (got_a < 0 || got_b < 0 || got_a != got_b) return false;
        // The counts are equal here, so 0 means that both files ended together with no difference
        // found; two empty files match at once.
        if (got_a == 0) return true;
        if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(got_a)) != 0) return false;
    }
}

// Streams the prepared file into the temporary file, flushes it to the device, closes it and
// renames it over the target. The errno of the first failure, or 0.
int copy_through(const std::filesystem::path& prepared, const std::filesystem::path& part,
                 const std::filesystem::path& target) {
    FileDescriptor in(::open(prepared.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.is_open()) return errno;
    FileDescriptor out(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out.is_open()) return errno;
    std::vector<char> buffer(kChunk);
    while (true) {
        const ssize_t got = read_chunk(in.get(), buffer.data(), kChunk);
        if (got < 0) return errno;
        if (got == 0) break;
        if (auto written = write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got))); !written) {
            return written.error().os_code;
        }
    }
    // The data must reach the device before the rename. Otherwise the final name could stand for a
    // file whose bytes were still in memory when the reader was unplugged.
    if (::fsync(out.get()) != 0) return errno;
    // Closed by hand rather than by the destructor, because a file system may report a failed
    // write only at close.
    if (out.close() != 0) return errno;
    // Both names lie in the same folder, so the rename stays within one file system and needs no
    // second copy.
    if (::rename(part.c_str(), target.c_str()) != 0) return errno;
    return 0;
}

// The "._" files that macOS writes beside files on FAT drives.
void remove_companions(const std::filesystem::path& folder, const std::filesystem::path& part, const std::string& name) {
    ::unlink((folder / ("._" + part.filename().string())).c_str());
    ::unlink((folder / ("._" + name)).c_str());
}

}  // namespace

std::expected<CopyReport, std::string> copy_files_to_reader(const std::vector<Book>& books, std::string_view drive,
                                                            const std::filesystem::path& mount_table) {
    auto listed = find_reader_drive(drive, mount_table);
    if (!listed) return std::unexpected(std::move(listed.error()));
    const std::filesystem::path work = system_temp_folder() / ("lekta-reader-" + random_uuid_v4());
    if (auto made = make_private_folder(work); !made) return std::unexpected(core_error_display(made.error()));
    // Declared only after the folder was made: if making it failed, whatever already bore that
    // name is left alone. Each return below removes the folder.
    const RemovedAtEnd removed(work);

    // Only "Books" is made: a mount point that is gone is never rebuilt on the system's disk.
    const std::filesystem::path books_folder = std::filesystem::path(*listed) / "Books";
    if (::mkdir(books_folder.c_str(), 0777) != 0 && errno != EEXIST) {
        if (errno == ENOENT) return std::unexpected(std::string(kReaderGoneText));
        return std::unexpected(io_error_text(errno));
    }

    CopyReport report;
    CopyNames names;
    // Every book is prepared at this one path, so its comparison and copy must be over before the
    // next book is written.
    const std::filesystem::path prepared = work / "book";
    for (const Book& book : books) {
        const auto chosen = choose_book_file(book, kReaderFormats);
        if (!chosen) {
            report.warnings.push_back(refusal_text(book, kReaderFormats, kNoReaderFileReason));
            continue;
        }
        const std::string name = names.take(safe_file_name(book_file_stem(book)), chosen->extension);
        auto written = write_epub_copy(book, *chosen->file, prepared);
        if (!written) return std::unexpected(core_error_display(CoreError::io_message(written.error().message)));
        // The result holds an optional note: the first star reaches the optional, the second its
        // text.
        if (*written) report.warnings.push_back(std::move(**written));

        const std::filesystem::path target = books_folder / name;
        if (same_content(target, prepared)) {
            ++report.already;
            continue;
        }
        const std::filesystem::path part = books_folder / (".lekta-" + random_uuid_v4() + ".part");
        const int failure = copy_through(prepared, part, target);
        // After a success the rename has already taken this name away. After a failure the partial
        // file may not even exist, so the result of unlink is not looked at.
        if (failure != 0) ::unlink(part.c_str());
        // Runs after failures too, and before the returns below, so that no companion of the
        // temporary file stays behind.
        remove_companions(books_folder, part, name);
        // A full reader still gives a report with the counts so far. Later books are not tried,
        // even if a smaller one would fit.
        if (failure == ENOSPC) {
            report.warnings.push_back("\"" + book.metadata.title + "\" did not fit. The e-reader is full.");
            break;
        }
        if (failure == ENOENT) return std::unexpected(std::string(kReaderGoneText));
        if (failure != 0) return std::unexpected(io_error_text(failure));
        ++report.copied;
    }
    return report;
}

}  // namespace lekta
