// Ejecting a reader with a stand-in udisksctl first on PATH: it records its arguments and
// whatever it reads, and exits with the status the test gives each action.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/ereader/reader_drives.hpp"
#include "core/ereader/reader_eject.hpp"
#include "run_tool.hpp"
#include "scoped_env.hpp"

namespace lekta {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::read_whole_file;
using testing::write_whole_file;

// The fixture runs eject_reader against a mount table and a udisksctl it controls, so a test can
// check both the answer and the exact calls made.
class ReaderEject : public ::testing::Test {
protected:
    void SetUp() override {
        // The script appends its arguments, each closed by "|", then its standard input after
        // "in:". It ends by sourcing status-$1 with ".", so "exit 1" or "kill -9 $$" in that file
        // ends the script's own process.
        write_whole_file(bin_ / "udisksctl",
                         "#!/bin/sh\n"
                         "log=" + testing::shell_quote(bin_.path().string()) + "/log\n"
                         "printf '%s|' \"$@\" >> \"$log\"\n"
                         "printf 'in:%s\\n' \"$(cat)\" >> \"$log\"\n"
                         "echo noise; echo more noise >&2\n"
                         ". " + testing::shell_quote(bin_.path().string()) + "/status-$1\n");
        ::chmod((bin_ / "udisksctl").c_str(), 0755);
        env_.set("PATH", bin_.path().string() + ":/usr/bin:/bin");
        write_whole_file(table_, "/dev/sdb1 /run/media/anna/KOBOeReader vfat rw 0 0\n");
    }

    // What each action does at its end: "exit 0", "exit 1", "kill -9 $$".
    void statuses(const std::string& unmount, const std::string& power_off) {
        write_whole_file(bin_ / "status-unmount", unmount);
        write_whole_file(bin_ / "status-power-off", power_off);
    }
    // A missing log reads as empty text, so "the tool never ran" can be compared like any other
    // log.
    std::string log() { return fs::exists(bin_ / "log") ? read_whole_file(bin_ / "log") : ""; }

    TempFolder bin_;
    TempFolder folder_;
    // Built from folder_, so it must stay declared after it.
    const fs::path table_ = folder_ / "mounts";
    testing::ScopedEnv env_;
};

const std::string kFailed(kEjectFailedText);

TEST_F(ReaderEject, UnmountThenPowerOffOnlyAfterASuccessfulUnmount) {
    struct Case {
        std::string unmount, power_off;
        std::expected<void, std::string> answer;
        std::string log;
    };
    const std::string unmount_line = "unmount|--no-user-interaction|-b|/dev/sdb1|in:\n";
    const std::string power_off_line = "power-off|--no-user-interaction|-b|/dev/sdb1|in:\n";
    // A failed power-off still counts as success, since the unmount went through. An unmount that
    // exits 1 or dies by a signal gives the failure text and no power-off line.
    const std::vector<Case> cases = {
        {"exit 0", "exit 0", {}, unmount_line + power_off_line},
        {"exit 0", "exit 1", {}, unmount_line + power_off_line},
        {"exit 1", "exit 0", std::unexpected(kFailed), unmount_line},
        {"kill -9 $$", "exit 0", std::unexpected(kFailed), unmount_line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unmount);
        // The script appends, so a log left from the previous case would be counted in this one.
        fs::remove(bin_ / "log");
        statuses(c.unmount, c.power_off);
        // The path ends in a slash and the table's entry does not; they must still match.
        EXPECT_EQ(eject_reader("/run/media/anna/KOBOeReader/", table_), c.answer);
        EXPECT_EQ(log(), c.log);
    }
}

TEST_F(ReaderEject, TheDeviceAsTheTableWritesIt) {
    statuses("exit 0", "exit 0");
    // Mount tables write a blank as \040. The mount point is decoded before it is compared with
    // "My Kobo", while the device goes to the tool undecoded. Of two rows for one mount point, the
    // first is used.
    write_whole_file(table_, "/dev/disk\\040one /run/media/anna/My\\040Kobo vfat rw 0 0\n"
                             "/dev/second /run/media/anna/My\\040Kobo vfat rw 0 0\n");
    EXPECT_TRUE(eject_reader("/run/media/anna/My Kobo", table_));
    EXPECT_EQ(log(), "unmount|--no-user-interaction|-b|/dev/disk\\040one|in:\npower-off|--no-user-interaction|-b|/dev/disk\\040one|in:\n");
}

TEST_F(ReaderEject, FailuresBeforeAndWithoutUdisksctl) {
    statuses("exit 0", "exit 0");
    EXPECT_EQ(eject_reader("/run/media/anna/Other", table_), std::unexpected(std::string(kReaderGoneText)));
    // A table that cannot be opened gives the system's error text, not the text for a reader that
    // is gone.
    EXPECT_EQ(eject_reader("/run/media/anna/KOBOeReader", folder_ / "missing"),
              std::unexpected(std::string("No such file or directory (os error 2)")));
    EXPECT_EQ(log(), "");
    // This folder holds no udisksctl, so the tool cannot start; the answer is the same as for a
    // failed unmount.
    env_.set("PATH", folder_.path().string());
    EXPECT_EQ(eject_reader("/run/media/anna/KOBOeReader", table_), std::unexpected(kFailed));
    EXPECT_FALSE(run_udisksctl("/dev/sdb1", "unmount"));
}

}  // namespace
}  // namespace lekta
