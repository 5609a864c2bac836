/*
 * Tests how the Kindle settings are read from and saved to kindle.json in a library folder.
 * Reading is strict about known fields and names the line and column of a problem, but skips
 * unknown members, and a missing file gives the defaults. Writing produces indented JSON with
 * every field present, which is compared with Python's output and read back. The last tests look
 * at what surrounds a save: permission bits, leftover files, and a full disk, where the old
 * settings must survive.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/delivery/kindle_settings.hpp"
#include "run_tool.hpp"

namespace lekta {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::read_whole_file;
using testing::write_whole_file;

// Starts the message for a file that was read but not understood. A file that cannot be read at
// all gets a different sentence.
constexpr std::string_view kDamaged = "The Kindle settings (kindle.json) are damaged: ";

TEST(KindleSettings, MissingFileGivesTheDefaultsAndWritesNothing) {
    TempFolder folder;
    auto missing = read_kindle_settings(folder.path());
    ASSERT_TRUE(missing);
    // The defaults have no reader, unlike a file that merely leaves "reader" out, which is read as
    // a Kindle.
    EXPECT_EQ(*missing, KindleSettings{});
    EXPECT_FALSE(missing->reader);
    EXPECT_EQ(missing->method, DeliveryMethod::app);
    // Reading does not create the file; that is left to the first save.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(KindleSettings, AcceptedFilesReadAsTheirFields) {
    TempFolder folder;
    struct Case {
        std::string text;
        KindleSettings expected;
    };
    KindleSettings email_kindle;
    email_kindle.reader = ReaderKind::kindle;
    email_kindle.method = DeliveryMethod::email;
    KindleSettings no_reader;
    no_reader.method = DeliveryMethod::lekta;
    // Copies the settings above and then replaces the reader, so only the method carries over.
    // Port 0 is accepted because it fits the 16-bit range; the reader does not ask whether it is
    // usable.
    KindleSettings port_zero = email_kindle;
    port_zero.reader = ReaderKind::tolino;
    port_zero.mail = MailSettings{{"k@kindle.com"}, "f", "h", 0, "u"};
    port_zero.lekta = {"a", "b"};
    const std::vector<Case> cases = {
        // A missing "reader" is a Kindle; null is no reader.
        {R"({"method":"email"})", email_kindle},
        {" \t\r\n{\"reader\":null,\"method\":\"lekta\"}\n", no_reader},
        {R"({"reader":null,"drive":null,"method":"lekta","mail":null})", no_reader},
        // Unknown members are skipped wherever they are and whatever they hold, twice included.
        {R"({"x":[1,{"y":null}],"reader":"tolino","method":"email","x":2,)"
         R"("mail":{"kindle":["k@kindle.com"],"from":"f","extra":{},"host":"h","port":0,"username":"u"},"lekta":["a","b"]})",
         port_zero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case overwrites the same file, so every read starts from the text just written.
        write_whole_file(folder / "kindle.json", c.text);
        auto read = read_kindle_settings(folder.path());
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, c.expected);
    }
}

TEST(KindleSettings, RefusedFilesNameTheProblemAndItsPlace) {
    TempFolder folder;
    // These 60 characters come before the part that varies, which explains the columns below. With
    // "port":70000, another 12, the bad number ends at column 72.
    const std::string mail_head = R"({"method":"email","mail":{"kindle":[],"from":"f","host":"h",)";
    struct Case {
        std::string text;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 1"},
        {" \n\t", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 2 column 2"},
        {"kindle", "syntax error while parsing value - invalid literal; last read: 'k' at line 1 column 1"},
        {"{\"method\":\"app\"} x", "syntax error while parsing value - invalid literal; last read: '\"app\"} x'; expected end of input at line 1 column 18"},
        {"[]", "invalid type: sequence, expected struct KindleSettings at line 1 column 2"},
        {R"({"reader":"kindle"})", "missing field `method` at line 1 column 19"},
        {"{\"method\":\"app\",\n\"method\":\"app\"}", "duplicate field `method` at line 2 column 14"},
        {R"({"method":null})", "invalid type: null, expected enum DeliveryMethod at line 1 column 14"},
        {R"({"method":"App"})", "unknown variant `App`, expected one of `app`, `lekta`, `email` at line 1 column 15"},
        {R"({"method":"app","reader":"Kobo"})",
         "unknown variant `Kobo`, expected one of `kindle`, `kobo`, `pocketbook`, `tolino`, `other` at line 1 column 31"},
        {R"({"method":"app","lekta":null})", "invalid type: null, expected a sequence at line 1 column 28"},
        {R"({"method":"app","lekta":["a",1]})", "invalid type: integer `1`, expected a string at line 1 column 31"},
        {R"({"method":"app","drive":7})", "invalid type: integer `7`, expected a string at line 1 column 25"},
        {R"({"method":"app","mail":[]})", "invalid type: sequence, expected struct MailSettings at line 1 column 25"},
        {mail_head + R"("username":"u"}})", "missing field `port` at line 1 column 75"},
        {mail_head + R"("port":70000,"username":"u"}})", "invalid value: integer `70000`, expected u16 at line 1 column 72"},
        {mail_head + R"("port":-1,"username":"u"}})", "invalid value: integer `-1`, expected u16 at line 1 column 69"},
        {mail_head + R"("port":465.0,"username":"u"}})", "invalid type: floating point `465.0`, expected u16 at line 1 column 72"},
        {mail_head + R"("port":25,"username":null}})", "invalid type: null, expected a string at line 1 column 85"},
        {mail_head + R"("port":25,"port":25,"username":"u"}})", "duplicate field `port` at line 1 column 79"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_whole_file(folder / "kindle.json", c.text);
        auto read = read_kindle_settings(folder.path());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), std::string(kDamaged) + c.reason);
        EXPECT_EQ(read_whole_file(folder / "kindle.json"), c.text);  // a failed read changes nothing
    }

    fs::remove(folder / "kindle.json");
    // A folder in place of the file can be found but not read, which must not be mistaken for a
    // missing file and answered with the defaults.
    fs::create_directory(folder / "kindle.json");
    auto unreadable = read_kindle_settings(folder.path());
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), "The Kindle settings could not be read: Is a directory (os error 21)");
}

// Every mix of present and absent optional fields, with texts that need escapes.
std::vector<KindleSettings> settings_mixes() {
    std::vector<KindleSettings> all;
    // Each of the four bits switches one optional field on, and three methods for each of the 16
    // patterns give 48 settings.
    for (int bits = 0; bits < 16; ++bits) {
        for (DeliveryMethod method : {DeliveryMethod::app, DeliveryMethod::lekta, DeliveryMethod::email}) {
            KindleSettings s;
            s.method = method;
            // This runs for odd values of bits only. From 1 to 15 their remainders by 5 are 1, 3,
            // 0, 2, 4, 1, 3, 0, so all five values from 0 to 4 turn up.
            if (bits & 1) s.reader = static_cast<ReaderKind>(bits % 5);
            if (bits & 2) s.drive = "My \"Reader\" \\ Łódź\tÖ\x01";
            // 65535 is the largest port that fits in 16 bits.
            if (bits & 4) s.mail = MailSettings{{"a@kindle.com", "b\"@kindle.com"}, "ja@przykład.pl", "smtp.example.org", 65535, "żółw\\"};
            if (bits & 8) s.lekta = {"c@kindle.com", "日本@kindle.com"};
            all.push_back(std::move(s));
        }
    }
    return all;
}

TEST(KindleSettings, WrittenTextIsIndentedJsonThatReadsBackEqual) {
    // Absent fields are written as null and an empty list as [], so the file always shows the full
    // set of keys.
    EXPECT_EQ(serialize_kindle_settings(KindleSettings{}),
              "{\n  \"reader\": null,\n  \"drive\": null,\n  \"method\": \"app\",\n  \"mail\": null,\n  \"lekta\": []\n}");
    TempFolder folder;
    std::string written;  // every text, each ended by a NUL
    for (const KindleSettings& settings : settings_mixes()) {
        const std::string text = serialize_kindle_settings(settings);
        SCOPED_TRACE(text);
        // A NUL can end each text because control characters inside the strings are escaped, and
        // newlines cannot serve since the indented texts contain them.
        written += text + '\0';
        ASSERT_TRUE(write_kindle_settings(folder.path(), settings));
        EXPECT_EQ(read_whole_file(folder / "kindle.json"), text);
        auto read = read_kindle_settings(folder.path());
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, settings);
    }
    // Python's json module, an outside writer, lays the same values out byte for byte alike.
    const std::string redump =
        "import json, sys\n"
        "texts = sys.stdin.buffer.read().decode('utf-8').split('\\0')[:-1]\n"
        "out = ''.join(json.dumps(json.loads(t), indent=2, ensure_ascii=False) + '\\0' for t in texts)\n"
        "sys.stdout.buffer.write(out.encode('utf-8'))\n";
    // Python splits at the NULs, drops the empty last piece and ends each text with a NUL again,
    // so the two whole strings can be compared directly.
    EXPECT_EQ(testing::run_python(redump, written), written);
}

TEST(KindleSettings, RewritingDropsUnknownKeysAndKeepsPermissionBits) {
    TempFolder folder;
    // This file has an unknown key and no "reader", so the save below has something to drop and
    // something to fill in.
    write_whole_file(folder / "kindle.json", R"({"method":"lekta","future":1,"mail":null,"lekta":["x"]})");
    ::chmod((folder / "kindle.json").c_str(), 0640);
    auto read = read_kindle_settings(folder.path());
    ASSERT_TRUE(read);
    ASSERT_TRUE(write_kindle_settings(folder.path(), *read));
    // "future" is gone because reading did not keep it. The reader is now spelled out as "kindle",
    // the value that its absence stood for.
    EXPECT_EQ(read_whole_file(folder / "kindle.json"),
              "{\n  \"reader\": \"kindle\",\n  \"drive\": null,\n  \"method\": \"lekta\",\n  \"mail\": null,\n  \"lekta\": [\n    \"x\"\n  ]\n}");
    struct stat st {};
    ASSERT_EQ(::stat((folder / "kindle.json").c_str(), &st), 0);
    // Saving over an existing file keeps that file's mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file: 0666 less the umask. Nothing but the file is left in the folder.
    TempFolder fresh;
    // The mask belongs to the whole process. It is put back before the result is checked, since a
    // failing ASSERT leaves the test at once and would let later tests run with it.
    const mode_t old_mask = ::umask(027);
    const auto saved = write_kindle_settings(fresh.path(), KindleSettings{});
    ::umask(old_mask);
    ASSERT_TRUE(saved);
    ASSERT_EQ(::stat((fresh / "kindle.json").c_str(), &st), 0);
    // 0666 without the bits of 027 leaves 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A single entry shows that the save left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(fresh.path()), fs::directory_iterator()), 1);

    // A folder where the file belongs cannot be replaced.
    fs::create_directories(fresh / "blocked" / "kindle.json" / "inside");
    auto blocked = write_kindle_settings(fresh / "blocked", KindleSettings{});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "The Kindle settings could not be saved: Is a directory (os error 21)");
    // The failed save must leave the folder and its contents in place.
    EXPECT_TRUE(fs::exists(fresh / "blocked" / "kindle.json" / "inside"));
}

// In a child process with a mount namespace of its own: the folder is a small tmpfs that is
// filled up after the first save. Writes what it saw to `report`.
void save_on_a_full_disk(const fs::path& library, const fs::path& report) {
    // The child first gets mount points of its own, then marks them all private so that the new
    // mount does not spread back to the system, and only then mounts the 64 KB tmpfs. This needs
    // root rights. Without them the report holds a text that the waiting test does not expect.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", library.c_str(), "tmpfs", 0, "size=64k") != 0) {
        write_whole_file(report, "no mount namespace");
        return;
    }
    KindleSettings first;
    first.reader = ReaderKind::kobo;
    first.drive = "KOBOeReader";
    std::string seen;
    // Adds a line only on failure, so a first save that works leaves no trace in the report.
    if (auto saved = write_kindle_settings(library, first); !saved) seen += "first: " + saved.error() + "\n";
    {
        std::ofstream filler(library / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Writes 4096-byte blocks until one fails, which means the disk is full. The braces close
        // the file before the next save is tried.
        while (filler.write(block.data(), block.size())) {
        }
    }
    KindleSettings second = first;
    // The text becomes far longer than the first one, so it cannot be stored without new space.
    second.drive = std::string(8000, 'd');
    auto failed = write_kindle_settings(library, second);
    seen += failed ? "saved\n" : failed.error() + "\n";
    auto still = read_kindle_settings(library);
    // The old file must still parse and hold equal settings; one that is empty or cut short counts
    // as lost.
    seen += still && *still == first ? "old settings kept\n" : "old settings lost\n";
    std::size_t entries = 0;
    // The filler and kindle.json make two entries. A third would be a temporary file left by the
    // failed save.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(library)) ++entries;
    seen += std::to_string(entries) + " entries";
    // The report goes to a folder outside the tmpfs, which is full and which the parent process
    // cannot see.
    write_whole_file(report, seen);
}

TEST(KindleSettings, AFailedSaveOnAFullDiskLeavesTheOldFileWhole) {
    TempFolder library;
    TempFolder out;
    // The mount namespace is changed in a child process, so the test program itself keeps its
    // normal view of the file system.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child tells its findings through the report and then leaves by _exit, which skips
        // destructors. Otherwise it would clean up the parent's folders and go on running tests.
        save_on_a_full_disk(library.path(), out / "report");
        ::_exit(0);
    }
    int status = 0;
    // The report is complete only after the child has ended, so this wait has to come before the
    // file is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(read_whole_file(out / "report"),
              "The Kindle settings could not be saved: No space left on device (os error 28)\n"
              "old settings kept\n"
              "2 entries");
}

}  // namespace
}  // namespace lekta
