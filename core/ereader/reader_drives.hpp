#pragma once

// USB e-readers among the mounted drives: the lines of the mount table that show a FAT drive
// mounted for writing under /run/media/{user}/{name} or /media/{user}/{name}, and the kind of
// reader that the drive's name tells.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json_writer.hpp"
#include "core/delivery/kindle_settings.hpp"

namespace lekta {

inline constexpr std::string_view kProcMounts = "/proc/mounts";
inline constexpr std::string_view kReaderGoneText = "The e-reader is no longer connected";

// One mounted e-reader as the page sees it.
struct ReaderDrive {
    std::string path;                 // the mount point, escapes undone
    std::string name;                 // its last component, the volume label
    std::optional<ReaderKind> reader;  // kobo, pocketbook or tolino when the name tells
    bool operator==(const ReaderDrive&) const = default;
};

// A drive with the device of its mount line, exactly as written there (escapes kept).
struct MountedReader {
    ReaderDrive drive;
    std::string device;
    bool operator==(const MountedReader&) const = default;
};

// The kind of reader a drive's name tells: kobo, pocketbook (also "PB" and a digit, as in
// PB632 or "PB 740") or tolino, tested in this order on the fully lower-cased name.
std::optional<ReaderKind> detect_reader_kind(std::string_view name);

// The e-readers of a mount table's text, in line order, duplicates kept.
std::vector<MountedReader> find_mounted_readers(std::string_view table);

// The mount table at that path read whole (never by its size, which /proc reports as 0):
// the system's text of a failed read, or "stream did not contain valid UTF-8".
std::expected<std::vector<MountedReader>, std::string> parse_proc_mounts(const std::filesystem::path& table);
std::expected<std::vector<ReaderDrive>, std::string> list_reader_drives(const std::filesystem::path& table);

// The listed path of the drive that the given path names, compared component by component
// (a trailing "/" or a "." makes no difference): "The e-reader is no longer connected" when
// none does.
std::expected<std::string, std::string> find_reader_drive(std::string_view drive, const std::filesystem::path& table);

// Whether two paths name the same place, component by component.
bool same_drive_path(std::string_view a, std::string_view b);

// {"path", "name", "reader"}, the reader as null when unknown.
void write_reader_drive(JsonWriter& out, const ReaderDrive& drive);

}  // namespace lekta
