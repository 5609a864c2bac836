// Finding e-readers in mount tables: lines written by hand for each rule, and lines that the
// kernel itself wrote for mount points whose names need its escapes.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ereader/reader_drives.hpp"
#include "run_tool.hpp"

namespace lekta {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_whole_file;

std::string line(const std::string& device, const std::string& mount_point, const std::string& type = "vfat",
                 const std::string& options = "rw,nosuid,nodev,relatime,uid=1000") {
    return device + " " + mount_point + " " + type + " " + options + " 0 0\n";
}

TEST(ReaderDrives, WhichMountLinesAreReaders) {
    struct Case {
        std::string table;
        std::vector<MountedReader> readers;
    };
    const auto reader = [](std::string path, std::string name, std::optional<ReaderKind> kind, std::string device) {
        return MountedReader{ReaderDrive{std::move(path), std::move(name), kind}, std::move(device)};
    };
    const std::vector<Case> cases = {
        {line("/dev/sdb1", "/run/media/anna/KOBOeReader"),
         {reader("/run/media/anna/KOBOeReader", "KOBOeReader", ReaderKind::kobo, "/dev/sdb1")}},
        {line("/dev/sdc", "/media/anna/PB632", "exfat", "rw,errors=remount-ro"),
         {reader("/media/anna/PB632", "PB632", ReaderKind::pocketbook, "/dev/sdc")}},
        {line("/dev/sdd", "/media//Kindle", "msdos"), {reader("/media//Kindle", "Kindle", std::nullopt, "/dev/sdd")}},
        // Refused: read-only, other types (case counts), no user folder, no name, deeper mounts,
        // other prefixes, fewer than four fields.
        {line("/dev/sdb1", "/run/media/anna/KOBOeReader", "vfat", "ro,nosuid"), {}},
        {line("/dev/sdb1", "/run/media/anna/KOBOeReader", "vfat", "nosuid,ro"), {}},
        {line("/dev/a", "/media/anna/A", "ntfs") + line("/dev/b", "/media/anna/B", "ext4") +
             line("/dev/c", "/media/anna/C", "fuseblk") + line("/dev/d", "/media/anna/D", "VFAT"),
         {}},
        {line("/dev/a", "/media/KOBOeReader") + line("/dev/b", "/run/media/anna/") + line("/dev/c", "/run/media/anna/KOBO/sub") +
             line("/dev/d", "/mnt/anna/KOBO") + line("/dev/e", "/run/media") + "/dev/f /media/anna/KOBO vfat\n",
         {}},
        // The escapes of the mount point are undone; the device field keeps its own.
        {line("/dev/disk\\040one", "/run/media/anna/My\\040Kobo"),
         {reader("/run/media/anna/My Kobo", "My Kobo", ReaderKind::kobo, "/dev/disk\\040one")}},
        {line("/dev/x", "/media/anna/a\\011b\\012c\\134d\\303\\263"),
         {reader("/media/anna/a\tb\nc\\dó", "a\tb\nc\\dó", std::nullopt, "/dev/x")}},
        // A backslash without three octal digits after it stays; a lone byte that is no UTF-8
        // becomes U+FFFD.
        {line("/dev/x", "/media/anna/a\\09x\\") + line("/dev/y", "/media/anna/b\\377"),
         {reader("/media/anna/a\\09x\\", "a\\09x\\", std::nullopt, "/dev/x"),
          reader("/media/anna/b\xEF\xBF\xBD", "b\xEF\xBF\xBD", std::nullopt, "/dev/y")}},
        // Single spaces split, runs give empty fields; tabs do not split; CR LF ends a line;
        // duplicates stay in line order.
        {"/dev/a  /media/anna/A vfat rw 0 0\n/dev/b\t/media/anna/B vfat rw 0 0\r\n/dev/c /media/anna/C vfat rw\r\n"
         "/dev/c /media/anna/C vfat rw",
         {reader("/media/anna/C", "C", std::nullopt, "/dev/c"), reader("/media/anna/C", "C", std::nullopt, "/dev/c")}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(find_mounted_readers(c.table), c.readers);
    }
}

TEST(ReaderDrives, TheKindFromTheName) {
    const std::vector<std::pair<std::string, std::optional<ReaderKind>>> cases = {
        {"KOBOeReader", ReaderKind::kobo},    {"KOBO tolino", ReaderKind::kobo},     {"PocketBook 740", ReaderKind::pocketbook},
        {"PB632", ReaderKind::pocketbook},    {"pb 740", ReaderKind::pocketbook},    {"PB\u3000\t7", ReaderKind::pocketbook},
        {"PBX", std::nullopt},                {"PB", std::nullopt},                  {"xPB632", std::nullopt},
        {"tolino vision", ReaderKind::tolino}, {"TOLINO", ReaderKind::tolino},       {"Kindle", std::nullopt},
        {"KİNDLE KOBO", ReaderKind::kobo},    {"", std::nullopt},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(detect_reader_kind(name), kind) << name;
}

TEST(ReaderDrives, ReadingTheTableAndFindingADriveAgain) {
    TempFolder folder;
    const fs::path table = folder / "mounts";
    write_whole_file(table, line("/dev/sdb1", "/run/media/anna/KOBOeReader") + line("/dev/sdc1", "/media/anna/Kindle"));
    auto drives = list_reader_drives(table);
    ASSERT_TRUE(drives);
    ASSERT_EQ(drives->size(), 2u);
    JsonWriter out;
    out.begin_array();
    for (const auto& drive : *drives) write_reader_drive(out, drive);
    out.end_array();
    EXPECT_EQ(out.text(), R"([{"path":"/run/media/anna/KOBOeReader","name":"KOBOeReader","reader":"kobo"},)"
                          R"({"path":"/media/anna/Kindle","name":"Kindle","reader":null}])");

    for (const std::string given : {"/run/media/anna/KOBOeReader", "/run/media/anna/KOBOeReader/", "/run/media/./anna//KOBOeReader/."}) {
        auto found = find_reader_drive(given, table);
        ASSERT_TRUE(found) << given;
        EXPECT_EQ(*found, "/run/media/anna/KOBOeReader");
    }
    for (const std::string given : {"/home/anna", "/run/media/anna", "/run/media/anna/KOBOeReader/Books", "/run/media/anna/koboereader"}) {
        EXPECT_EQ(find_reader_drive(given, table), std::unexpected(std::string(kReaderGoneText))) << given;
    }

    write_whole_file(table, line("/dev/sdb1", "/media/anna/Kob\xF3"));
    EXPECT_EQ(list_reader_drives(table), std::unexpected(std::string("stream did not contain valid UTF-8")));
    EXPECT_EQ(list_reader_drives(folder / "missing"), std::unexpected(std::string("No such file or directory (os error 2)")));
    EXPECT_EQ(find_reader_drive("/media/anna/Kindle", folder / "missing"),
              std::unexpected(std::string("No such file or directory (os error 2)")));
    // The kernel's own table says its size is 0: it is read to its end.
    EXPECT_TRUE(list_reader_drives(kProcMounts));
}

// The kernel's escapes, from lines it wrote itself: in a mount namespace of this test alone,
// tmpfs is mounted at folders with awkward names below a tmpfs on /media, and the lines of
// /proc/self/mounts are read with their type changed to vfat (this kernel has no vfat).
TEST(ReaderDrives, MountPointsAsTheKernelEscapesThem) {
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(::mount("tmpfs", "/media", "tmpfs", 0, "size=1m"), 0);
    const std::vector<std::string> names = {"My Kobo", "tab\there", "new\nline", "back\\slash", "Łódź PB 632", "two  spaces "};
    for (const std::string& name : names) {
        const fs::path point = fs::path("/media/anna") / name;
        fs::create_directories(point);
        ASSERT_EQ(::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k"), 0) << name;
    }
    std::string table;
    for (const std::string& kernel_line : [] {
             std::vector<std::string> lines;
             std::string text = testing::read_whole_file("/proc/self/mounts");
             for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
                 end = text.find('\n', start);
                 lines.push_back(text.substr(start, end - start));
             }
             return lines;
         }()) {
        if (kernel_line.find(" /media/anna/") == std::string::npos) continue;
        const auto type = kernel_line.find(" tmpfs ");
        table += kernel_line.substr(0, type) + " vfat " + kernel_line.substr(type + 7) + "\n";
    }
    std::vector<std::string> found;
    for (const MountedReader& reader : find_mounted_readers(table)) {
        EXPECT_EQ(reader.drive.path, "/media/anna/" + reader.drive.name);
        EXPECT_EQ(reader.device, "tmpfs");
        found.push_back(reader.drive.name);
    }
    EXPECT_EQ(found, names) << table;
    EXPECT_EQ(detect_reader_kind("Łódź PB 632"), std::nullopt);
    ::umount2("/media", MNT_DETACH);
}

}  // namespace
}  // namespace lekta
