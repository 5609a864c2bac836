/*
 * Copies the planned book files and covers one by one through write_backup_entry into a ZIP that
 * lives under a temporary name in the destination's folder. Each outcome decides what stays in the
 * manifest: an entry that became a problem is struck from it, so the manifest can be written only
 * after the last copy. The archive is then finished, flushed, closed and opened again by the
 * reader, and only then renamed onto the destination. A return before that rename leaves the
 * deletion to TemporaryArchive's destructor.
 */
#include "core/backup/backup_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <variant>

#include "core/backup/backup_reader.hpp"
#include "core/backup/copy_and_hash.hpp"
#include "core/base/random_uuid.hpp"
#include "core/books/book_export.hpp"

namespace lekta {

namespace {

constexpr std::string_view kMissingText = "its file is missing from the library";
constexpr std::string_view kDamagedText = "its file in the library is damaged";
constexpr std::string_view kTooLargeText = "its file is too large for the backup";
// 2 GiB (2,147,483,648 bytes). The size recorded in the manifest is compared with it, because the
// entry's options must be given before the first byte is copied.
constexpr std::uint64_t kLargeFileSize = 1ull << 31;

// The temporary archive beside the destination: removed unless it was moved into place.
class TemporaryArchive {
public:
    static CoreResult<TemporaryArchive> create(const std::filesystem::path& folder) {
        TemporaryArchive archive(folder / (".lekta-backup-" + random_uuid_v4() + ".part"));
        // O_EXCL makes the open fail when the name already exists, so no existing file is ever
        // overwritten or later deleted by the destructor.
        archive.fd_ = ::open(archive.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (archive.fd_ < 0) {
            // Nothing was created, so the destructor must find no path to unlink.
            archive.path_.clear();
            return std::unexpected(CoreError::io(errno));
        }
        return archive;
    }
    // The source is left with an empty path and fd -1; otherwise its destructor would close and
    // delete the archive its successor still writes.
    TemporaryArchive(TemporaryArchive&& other) noexcept
        : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}
    TemporaryArchive& operator=(TemporaryArchive&&) = delete;
    ~TemporaryArchive() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    CoreResult<void> close() {
        // The descriptor is given up even when closing fails, so the destructor never closes the
        // same number twice.
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return std::unexpected(CoreError::io(errno));
        return {};
    }
    CoreResult<void> move_to(const std::filesystem::path& dest) {
        if (::rename(path_.c_str(), dest.c_str()) != 0) return std::unexpected(CoreError::io(errno));
        // Once renamed, the file belongs to the destination; the empty path keeps the destructor
        // away from it.
        path_.clear();
        return {};
    }

private:
    explicit TemporaryArchive(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
    int fd_ = -1;
};

struct Written {
    std::uint64_t bytes;
};
// A problem costs the backup one entry and is reported; an error in the CoreResult around it stops
// the backup.
struct Problem {
    std::string text;
};
using EntryOutcome = std::variant<Written, Problem>;

// Takes the started entry out again and answers the problem, or the failure to take it out.
CoreResult<EntryOutcome> taken_out(ZipWriter& zip, std::string text) {
    if (auto abandoned = zip.abandon_entry(); !abandoned) return std::unexpected(std::move(abandoned.error()));
    return Problem{std::move(text)};
}

// One entry from one file of the library. Problems leave the archive as it was; a failure
// (a write into the archive that failed) ends the whole backup.
CoreResult<EntryOutcome> write_backup_entry(ZipWriter& zip, std::string_view name, const std::filesystem::path& source,
                                            const std::optional<std::string>& expected_sha256,
                                            const ZipEntryOptions& options) {
    // The source is opened before the entry is begun, so a missing or unreadable file needs
    // nothing taken out of the archive.
    auto file = FileSource::open(source.c_str());
    if (!file) {
        if (file.error().os_code == ENOENT) return Problem{std::string(kMissingText)};
        return Problem{core_error_display(file.error())};
    }
    if (auto started = zip.begin_entry(name, options); !started) return std::unexpected(std::move(started.error()));
    Sha256 hasher;
    auto copied = copy_and_hash(*file, zip, hasher);
    if (!copied) {
        // The side tells the two failures apart: a failed write means the archive itself is
        // unusable, a failed read only that this source is.
        if (copied.error().side == CopyFailure::Side::write) return std::unexpected(std::move(copied.error().error));
        return taken_out(zip, core_error_display(copied.error().error));
    }
    // The digest covers the very bytes that went into the archive, so a file changed since the
    // plan was made is caught here. Covers come without a digest and skip the check.
    if (expected_sha256 && hasher.hex_digest() != *expected_sha256) return taken_out(zip, std::string(kDamagedText));
    auto finished = zip.finish_entry();
    if (!finished) return std::unexpected(std::move(finished.error()));
    // Whether the entry is too large is known only from finish_entry, so even a fully copied entry
    // can still be taken out.
    if (*finished == ZipEntryEnd::too_large) return taken_out(zip, std::string(kTooLargeText));
    return Written{*copied};
}

}  // namespace

// Splits the text at everything that is not a digit, so "2024-03-09T14:05:37Z" gives 2024, 3, 9,
// 14, 5, 37. Separators are not checked, and signs or zone letters have no effect.
DosDateTime backup_dos_time(std::string_view created) {
    std::vector<std::uint32_t> numbers;
    for (std::size_t i = 0; i < created.size();) {
        if (created[i] < '0' || created[i] > '9') {
            ++i;
            continue;
        }
        std::uint64_t value = 0;
        bool fits = true;
        for (; i < created.size() && created[i] >= '0' && created[i] <= '9'; ++i) {
            value = value * 10 + static_cast<std::uint64_t>(created[i] - '0');
            // Once cleared, the flag stays cleared for the run; its remaining digits are still
            // consumed so that they do not start a new number.
            if (value > 65535) fits = false;
            if (value > 1'000'000) value = 1'000'000;  // keeps long runs from overflowing
        }
        if (fits) numbers.push_back(static_cast<std::uint32_t>(value));
    }
    // Fractional seconds or a numeric zone offset add runs: "14:05:37.250" makes seven in all and
    // gives the fallback.
    if (numbers.size() != 6) return {};
    const std::uint32_t year = numbers[0];
    std::array<std::uint32_t, 5> rest{};
    // The cut to 8 bits comes before the range checks, so a month written as 259 becomes 3 and
    // passes.
    for (std::size_t k = 0; k < 5; ++k) rest[k] = numbers[k + 1] & 0xFF;
    const auto [month, day, hour, minute, second] = rest;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr std::array<std::uint32_t, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1980 || year > 2107 || month < 1 || month > 12) return {};
    const std::uint32_t month_days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day < 1 || day > month_days || hour > 23 || minute > 59 || second > 60) return {};
    // Seconds are stored in steps of two, so 37 becomes 18; the cap keeps 60 from becoming 30, one
    // past the highest step. The example above gives the date 44 * 512 + 3 * 32 + 9 = 22633 and
    // the time 14 * 2048 + 5 * 32 + 18 = 28850.
    const std::uint32_t stored_second = std::min<std::uint32_t>(second, 58);
    return DosDateTime{static_cast<std::uint16_t>((year - 1980) * 512 + month * 32 + day),
                       static_cast<std::uint16_t>(hour * 2048 + minute * 32 + stored_second / 2)};
}

// The plan's lists run in parallel: sources[b] belongs to manifest.books[b] and its files[f] to
// that book's files[f]. They are indexed without a bounds check, so each must be at least as long
// as its counterpart.
CoreResult<BackupReport> write_backup_archive(BackupPlan plan, const std::filesystem::path& dest,
                                              const BackupProgress& progress, Zip64Thresholds thresholds) {
    const auto parent_text = lexical_parent(dest.native());
    if (!parent_text) return std::unexpected(CoreError::invalid(std::string(kChooseFileNameText)));
    const std::filesystem::path parent(*parent_text);
    // Checked before anything is created, so a refused destination leaves no temporary file
    // behind.
    if (auto outside = check_folder_outside_library(parent, plan.library_folder.value_or(std::filesystem::path()));
        !outside) {
        return std::unexpected(std::move(outside.error()));
    }
    std::uint64_t total = 0;
    for (const BookSources& sources : plan.sources) total += sources.files.size() + (sources.cover ? 1 : 0);

    // The temporary file shares the destination's folder because a rename cannot cross file
    // systems. A bare file name may have an empty parent, which stands for the current folder.
    auto temporary = TemporaryArchive::create(parent.empty() ? std::filesystem::path(".") : parent);
    if (!temporary) return std::unexpected(std::move(temporary.error()));
    ZipWriter zip(temporary->fd(), thresholds);
    const DosDateTime modified = backup_dos_time(plan.manifest.created);

    BackupReport report;
    // Problems found while planning come first, followed by those of the copying.
    report.problems = std::move(plan.problems);
    std::uint64_t done = 0;
    for (std::size_t b = 0; b < plan.manifest.books.size(); ++b) {
        SavedBook& book = plan.manifest.books[b];
        const BookSources& sources = plan.sources[b];
        std::vector<SavedFile> kept;
        for (std::size_t f = 0; f < book.files.size(); ++f) {
            SavedFile& file = book.files[f];
            progress(done, total);
            auto outcome = write_backup_entry(zip, file.path, sources.files[f], file.sha256,
                                              ZipEntryOptions{ZipMethod::stored, modified, file.size >= kLargeFileSize});
            ++done;
            if (!outcome) return std::unexpected(std::move(outcome.error()));
            if (auto* problem = std::get_if<Problem>(&*outcome)) {
                report.problems.push_back(book_problem(book.metadata.title, problem->text));
            } else {
                // Only files that reached the archive stay in the manifest. A book that loses all
                // of them keeps its record there with an empty list, but is not counted in the
                // report.
                kept.push_back(std::move(file));
            }
        }
        if (!kept.empty()) ++report.books;
        book.files = std::move(kept);
        if (book.cover && sources.cover) {
            progress(done, total);
            auto outcome = write_backup_entry(zip, *book.cover, *sources.cover, std::nullopt,
                                              ZipEntryOptions{ZipMethod::stored, modified, false});
            ++done;
            if (!outcome) return std::unexpected(std::move(outcome.error()));
            if (auto* problem = std::get_if<Problem>(&*outcome)) {
                report.problems.push_back(book_problem(book.metadata.title, problem->text));
                book.cover.reset();
            }
        } else {
            // A cover with no source gets no entry, so the manifest must not name one.
            book.cover.reset();
        }
    }

    if (auto started = zip.begin_entry(kManifestEntryName, ZipEntryOptions{ZipMethod::deflated, modified, false});
        !started) {
        return std::unexpected(std::move(started.error()));
    }
    if (auto written = zip.write(manifest_to_pretty_json(plan.manifest)); !written) {
        return std::unexpected(std::move(written.error()));
    }
    auto finished = zip.finish_entry();
    if (!finished) return std::unexpected(std::move(finished.error()));
    if (*finished == ZipEntryEnd::too_large) return std::unexpected(CoreError::zip("the manifest is too large"));
    // The archive must be completed before the flush and the size query, or both would miss its
    // last bytes.
    if (auto closed = zip.finish(); !closed) return std::unexpected(std::move(closed.error()));
    if (::fsync(temporary->fd()) != 0) return std::unexpected(CoreError::io(errno));
    struct stat st {};
    if (::fstat(temporary->fd(), &st) != 0) return std::unexpected(CoreError::io(errno));
    report.bytes = static_cast<std::uint64_t>(st.st_size);
    if (auto closed = temporary->close(); !closed) return std::unexpected(std::move(closed.error()));

    // The ".part" extension makes the reader treat the file as an archive. This proves that the
    // manifest can be found and read; the book entries are not read again.
    if (auto check = read_backup_manifest(temporary->path()); !check) return std::unexpected(std::move(check.error()));
    progress(total, total);
    // An existing file at the destination is replaced in one step, and stays untouched if anything
    // before this failed.
    if (auto moved = temporary->move_to(dest); !moved) return std::unexpected(std::move(moved.error()));
    return report;
}

}  // namespace lekta
