// The e-reader commands through lekta-dispatch with a test mount table: the drive is a tmpfs
// in a mount namespace of this test (which lekta-dispatch inherits), udisksctl a stand-in.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "lekta_dispatch_tool.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = LEKTA_FIXTURES_DIR;
// Must lie below /media, which SetUp covers with a tmpfs. The last part of the path is the name
// that reader_drives is expected to report.
const fs::path kDrive = "/media/anna/KOBOeReader";

// SetUp builds a private set of mounts, a mount table that names the drives and a logging
// udisksctl; dispatch() passes the last two to each command through its environment. Copies then
// land on a real, separate file system, while ejecting leaves nothing but lines in a log.
class ReaderDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        // Needs the right to create mount namespaces, such as root has. Child processes inherit
        // the namespace, so the commands see the same drive.
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
        // A new namespace can still share mount events with the old one. Without this step, taken
        // before the first mount, the tmpfs mounts could show up on the machine itself.
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        // Hides whatever the machine has in /media, so the folders created next exist in memory
        // only.
        ASSERT_EQ(::mount("tmpfs", "/media", "tmpfs", 0, "size=1m"), 0);
        fs::create_directories(kDrive);
        ASSERT_EQ(::mount("tmpfs", kDrive.c_str(), "tmpfs", 0, "size=16m"), 0);
        // Same layout as /proc/mounts, where a space is written as \040, so the second path reads
        // "PB 632". The root row stands for a disk that must not be offered as a reader.
        write_whole_file(table_, "/dev/sdb1 " + kDrive.string() + " vfat rw,nosuid 0 0\n"
                                 "/dev/sdc1 /run/media/anna/PB\\040632 exfat rw 0 0\n"
                                 "/dev/sda2 / ext4 rw 0 0\n");
        // Writes each argument followed by a bar and ends each call with a line break, so the log
        // shows the calls, their order and where one argument stops.
        write_whole_file(bin_ / "udisksctl", "#!/bin/sh\nprintf '%s|' \"$@\" >> " + shell_quote((bin_ / "log").string()) +
                                                 "\necho >> " + shell_quote((bin_ / "log").string()) + "\nexit 0\n");
        ::chmod((bin_ / "udisksctl").c_str(), 0755);
    }
    // MNT_DETACH takes the drive mounted below /media away with it, even if something is still in
    // use.
    void TearDown() override { ::umount2("/media", MNT_DETACH); }

    Dispatched dispatch(const std::string& command, const std::string& args = "{}",
                        const std::string& table = "") {
        return run_lekta_dispatch(library_.path(), command, args,
                                  "HOME=" + shell_quote(home_.path().string()) + " TMPDIR=" + shell_quote(temp_.path().string()) +
                                      " PATH=" + shell_quote(bin_.path().string() + ":/usr/bin:/bin") +
                                      " LEKTA_TEST_PROC_MOUNTS=" + shell_quote(table.empty() ? table_.string() : table));
    }

    std::string import(const std::string& fixture, const std::string& title) {
        const Dispatched imported = dispatch("import_book", R"({"path":")" + (kFixtures / fixture).string() + "\"}");
        if (imported.status != 0) throw std::runtime_error(imported.out);
        std::string id = run_sqlite3(library_.path() / "lekta.db", "SELECT max(id) FROM books;");
        id.pop_back();
        // The authors are emptied as well, so the copies are named after the title alone, as in
        // Story.epub.
        run_sqlite3(library_.path() / "lekta.db",
                    "UPDATE books SET metadata = json_set(metadata, '$.title', '" + title + "', '$.authors', json('[]')) WHERE id = " +
                        id + ";");
        return id;
    }

    // No work folder, temporary file or companion is left after a call.
    void expect_no_leftovers() {
        for (const auto& entry : fs::directory_iterator(temp_.path())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with("lekta-reader-")) << entry.path();
        }
        // Nothing has been copied yet if Books is missing, and iterating over it would throw.
        if (!fs::exists(kDrive / "Books")) return;
        for (const auto& entry : fs::directory_iterator(kDrive / "Books")) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.starts_with(".lekta-") || name.starts_with("._")) << name;
        }
    }

    TempFolder library_;
    TempFolder home_;
    TempFolder temp_;
    TempFolder bin_;
    TempFolder tables_;
    // Built from tables_, so it has to be declared after it.
    const fs::path table_ = tables_ / "mounts";
};

TEST_F(ReaderDispatch, DrivesCopyAndEject) {
    // The second drive is listed although the test mounts nothing at its path: the rows of the
    // table are enough.
    EXPECT_EQ(dispatch("reader_drives").out,
              R"([{"path":"/media/anna/KOBOeReader","name":"KOBOeReader","reader":"kobo"},)"
              R"({"path":"/run/media/anna/PB 632","name":"PB 632","reader":"pocketbook"}])");
    EXPECT_EQ(dispatch("reader_drives", "{}", (tables_ / "missing").string()).out, "No such file or directory (os error 2)");

    const std::string story = import("pandoc-epub3.epub", "Story");
    const std::string mobi = import("calibre.azw3", "Only AZW3");
    // Story is named twice and the drive ends in a slash that the table does not have. The first
    // run makes Story.epub and Story (2).epub, so copied is 2; the second run finds both there and
    // counts them as already.
    const std::string args = R"({"ids":[)" + story + "," + mobi + "," + story + R"(],"drive":"/media/anna/KOBOeReader/"})";
    EXPECT_EQ(dispatch("copy_to_reader", args).out,
              R"({"copied":2,"already":0,"warnings":["\"Only AZW3\" has no file that e-readers can open."]})");
    EXPECT_TRUE(fs::exists(kDrive / "Books" / "Story.epub"));
    EXPECT_TRUE(fs::exists(kDrive / "Books" / "Story (2).epub"));
    EXPECT_EQ(dispatch("copy_to_reader", args).out,
              R"({"copied":0,"already":2,"warnings":["\"Only AZW3\" has no file that e-readers can open."]})");
    expect_no_leftovers();
    EXPECT_EQ(dispatch("copy_to_reader", R"({"ids":[999],"drive":"/media/anna/KOBOeReader"})").out, "book 999 not found");
    // The drive is checked even when there are no books to copy.
    EXPECT_EQ(dispatch("copy_to_reader", R"({"ids":[],"drive":"/media/anna/Elsewhere"})").out, "The e-reader is no longer connected");
    expect_no_leftovers();

    EXPECT_EQ(dispatch("eject_reader", R"({"drive":"/run/media/anna/PB 632/"})").out, "null");
    // The device comes from the table row whose path matches, again despite the final slash. It
    // has to be unmounted before it is powered off.
    EXPECT_EQ(read_whole_file(bin_ / "log"),
              "unmount|--no-user-interaction|-b|/dev/sdc1|\npower-off|--no-user-interaction|-b|/dev/sdc1|\n");
    // The root is in the table too, but it is no reader, so it gets the same answer as a drive
    // that is gone.
    EXPECT_EQ(dispatch("eject_reader", R"({"drive":"/"})").out, "The e-reader is no longer connected");
}

}  // namespace
}  // namespace lekta::testing
