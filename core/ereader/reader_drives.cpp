/*
 * Turns the text of the mount table into e-readers. parse_proc_mounts reads and checks the text,
 * find_mounted_readers cuts it into lines, and reader_of_line keeps or drops each line; the
 * functions that list or find drives build on that chain. Nothing is remembered between calls:
 * each listing or search reads the table anew, so a drive that was unplugged in the meantime is no
 * longer found.
 */
#include "core/ereader/reader_drives.hpp"

#include "core/base/replacing_file.hpp"
#include "core/base/unicode.hpp"

namespace lekta {

namespace {

constexpr std::string_view kRunMedia = "/run/media/";
constexpr std::string_view kMedia = "/media/";

// The fields of one line, split at every single space: two in a row give an empty field.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const auto space = line.find(' ', start);
        // At the last field space is npos, and the huge count that results makes substr run to the
        // end of the line.
        fields.push_back(line.substr(start, space - start));
        if (space == std::string_view::npos) return fields;
        start = space + 1;
    }
}

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

// The kernel writes a space, tab, newline or backslash of a field as a backslash and three
// octal digits; any other backslash stays as it is. The bytes are then read as UTF-8, an
// invalid sequence becoming U+FFFD.
std::string unescape_field(std::string_view field) {
    std::string bytes;
    bytes.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound on i makes sure that three characters follow the backslash, so a cut-off
        // escape at the end of a field is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && is_octal_digit(field[i + 1]) &&
            is_octal_digit(field[i + 2]) && is_octal_digit(field[i + 3])) {
            // For "\040" this gives 0 * 64 + 4 * 8 + 0 = 32, a space. The mask keeps the value
            // within one byte, as "\777" would give 511.
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            bytes.push_back(static_cast<char>(value & 0xFF));
            i += 3;
        } else {
            bytes.push_back(field[i]);
        }
    }
    return lossy_utf8(bytes);
}

bool has_option(std::string_view options, std::string_view wanted) {
    std::size_t start = 0;
    while (true) {
        const auto comma = options.find(',', start);
        // Whole options are compared, so "ro" is not found inside "errors=remount-ro", which a
        // writable drive may carry.
        if (options.substr(start, comma - start) == wanted) return true;
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
}

std::optional<MountedReader> reader_of_line(std::string_view line) {
    const auto fields = split_fields(line);
    // The fields used are the device, the mount point, the type and the options, in this order; a
    // line with fewer than four is no mount line.
    if (fields.size() < 4) return std::nullopt;
    const std::string_view type = fields[2];
    if (type != "vfat" && type != "exfat" && type != "msdos") return std::nullopt;
    if (has_option(fields[3], "ro")) return std::nullopt;
    // The escapes are undone before the path is taken apart, so the name and the prefix tests see
    // the real characters.
    std::string path = unescape_field(fields[1]);
    std::string_view rest = path;
    if (rest.starts_with(kRunMedia)) rest.remove_prefix(kRunMedia.size());
    else if (rest.starts_with(kMedia)) rest.remove_prefix(kMedia.size());
    else return std::nullopt;
    // What is left must be exactly a user and a name: "user/KOBOeReader" gives "KOBOeReader",
    // while "user", "user/" and "user/a/b" are refused.
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view name = rest.substr(slash + 1);
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    MountedReader reader;
    // name is a view into path, so it must be copied and examined before path is moved into the
    // drive.
    reader.drive.name = std::string(name);
    reader.drive.reader = detect_reader_kind(name);
    reader.drive.path = std::move(path);
    reader.device = std::string(fields[0]);
    return reader;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<ReaderKind> detect_reader_kind(std::string_view name) {
    const std::string lower = unicode_lower(name);
    if (lower.find("kobo") != std::string::npos) return ReaderKind::kobo;
    if (lower.find("pocketbook") != std::string::npos) return ReaderKind::pocketbook;
    // "pb" counts only at the start and before a digit: "PB632" is lower-cased to "pb632" and
    // leaves "632", while a drive named "PBackup" is not taken for a reader.
    if (lower.starts_with("pb")) {
        const std::string_view after = trim_white_space_start(std::string_view(lower).substr(2));
        if (!after.empty() && is_ascii_digit(after.front())) return ReaderKind::pocketbook;
    }
    if (lower.find("tolino") != std::string::npos) return ReaderKind::tolino;
    return std::nullopt;
}

std::vector<MountedReader> find_mounted_readers(std::string_view table) {
    std::vector<MountedReader> readers;
    std::size_t start = 0;
    while (start < table.size()) {
        auto end = table.find('\n', start);
        const bool has_line_break = end != std::string_view::npos;
        // A last line without a line break runs to the end of the text; start then becomes one
        // more than the size and ends the loop.
        if (!has_line_break) end = table.size();
        std::string_view line = table.substr(start, end - start);
        if (has_line_break && line.ends_with('\r')) line.remove_suffix(1);
        if (auto reader = reader_of_line(line)) readers.push_back(std::move(*reader));
        start = end + 1;
    }
    return readers;
}

std::expected<std::vector<MountedReader>, std::string> parse_proc_mounts(const std::filesystem::path& table) {
    auto text = read_file_bytes(table);
    if (!text) return std::unexpected(std::move(text.error().message));
    // One invalid byte anywhere fails the whole table, not just its line. An escaped byte such as
    // "\377" is plain ASCII at this point and is only repaired later, in unescape_field.
    if (!is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return find_mounted_readers(*text);
}

std::expected<std::vector<ReaderDrive>, std::string> list_reader_drives(const std::filesystem::path& table) {
    auto readers = parse_proc_mounts(table);
    if (!readers) return std::unexpected(std::move(readers.error()));
    std::vector<ReaderDrive> drives;
    drives.reserve(readers->size());
    // Only the drive is kept; the device is dropped here, which is why ejecting goes back to
    // parse_proc_mounts.
    for (MountedReader& reader : *readers) drives.push_back(std::move(reader.drive));
    return drives;
}

bool same_drive_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

std::expected<std::string, std::string> find_reader_drive(std::string_view drive, const std::filesystem::path& table) {
    auto drives = list_reader_drives(table);
    if (!drives) return std::unexpected(std::move(drives.error()));
    for (ReaderDrive& listed : *drives) {
        // Gives the path as the table has it, not as the caller spelled it. When a mount point is
        // listed twice, the first line wins.
        if (same_drive_path(listed.path, drive)) return std::move(listed.path);
    }
    return std::unexpected(std::string(kReaderGoneText));
}

void write_reader_drive(JsonWriter& out, const ReaderDrive& drive) {
    out.begin_object().key("path").string(drive.path).key("name").string(drive.name).key("reader");
    if (drive.reader) out.string(reader_kind_name(*drive.reader));
    else out.null();
    out.end_object();
}

}  // namespace lekta
