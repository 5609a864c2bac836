// A library written by real lekta-dispatch processes that are killed halfway, that race each
// other, or that find the disk full: the next start clears what they left, and every book row
// keeps its file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/sha256.hpp"
#include "core/db/library.hpp"
#include "core/db/sqlite.hpp"
#include "lekta_dispatch_tool.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::shell_quote;
using testing::TempFolder;

const fs::path kBooks = LEKTA_FIXTURES_DIR;
// Holds a slash, so execl runs exactly this file and does not search PATH.
const std::string kTool = std::string(LEKTA_BINARY_DIR) + "/app/lekta-dispatch";

// Starts lekta-dispatch on the library; with a step, returns once the process has stopped
// there. Its answer goes to `answer`.
pid_t start_tool(const fs::path& library, const std::string& command, const std::string& args,
                 const fs::path& answer, const std::string& stop_at = {}) {
    // O_CLOEXEC closes both pipe ends when the child becomes the tool. The copy that dup2 puts on
    // descriptor 2 lacks the flag and stays open, so the pipe reaches its end once that process is
    // gone.
    int marker[2];
    if (::pipe2(marker, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("LEKTA_LIBRARY", library.c_str(), 1);
        ::setenv("LEKTA_CALIBRE_DEBUG", "/nonexistent", 1);
        // Set in the child only, after the fork, so the test process and the tools it starts later
        // do not inherit the step.
        if (!stop_at.empty()) ::setenv("LEKTA_STOP_AT", stop_at.c_str(), 1);
        const int out = ::open(answer.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        // Only a process that is to stop reports to the pipe; the others' events go nowhere.
        ::dup2(stop_at.empty() ? ::open("/dev/null", O_WRONLY) : marker[1], 2);
        ::execl(kTool.c_str(), kTool.c_str(), command.c_str(), args.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(marker[1]);
    // The text is collected over several reads because the marker line may arrive in pieces. The
    // loop also ends when read gives 0, which means the tool ended without reaching the step;
    // callers find that out from the exit status. Without a step the loop is skipped and the
    // process is still running on return.
    std::string seen;
    char buffer[256];
    ssize_t got = 0;
    while (!stop_at.empty() && seen.find("stopped at " + stop_at) == std::string::npos &&
           (got = ::read(marker[0], buffer, sizeof buffer)) > 0)
        seen.append(buffer, static_cast<std::size_t>(got));
    ::close(marker[0]);
    // The caller has to pass this pid to wait_for, or the ended process stays as a zombie.
    return pid;
}

// Gives the raw wait status, to be read with WIFEXITED, WEXITSTATUS or WIFSIGNALED; it is not the
// exit code itself.
int wait_for(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Runs one command to its end; gives its answer, "error:" and the text when it failed.
std::string run_command(const fs::path& library, const std::string& command, const std::string& args) {
    const auto run = testing::run_lekta_dispatch(library, command, args, "LEKTA_CALIBRE_DEBUG=/nonexistent");
    return (run.status == 0 ? "" : "error:") + run.out;
}

// Building the argument through the JSON library escapes quotes or backslashes in the path.
std::string import_args(const fs::path& path) { return nlohmann::json{{"path", path.string()}}.dump(); }

// Everything the library must hold after a start, whatever happened before.
void expect_sound_library(const fs::path& library) {
    // The database is opened directly and not through open_library, so the folder is looked at as
    // the last process left it. An ASSERT that fails here leaves this helper only; the calling
    // test goes on.
    auto db = Database::open(library / kDatabaseFileName);
    ASSERT_TRUE(db);
    auto check = db->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check && check->step().value_or(false));
    EXPECT_EQ(check->column_text(0).value_or(""), "ok");

    // Paths of all files that rows point to, each built as library / stored path. The folder walk
    // below starts from the same prefix, so comparing plain strings is enough.
    std::vector<std::string> referenced;
    auto files = db->prepare("SELECT path, size, sha256 FROM files");
    ASSERT_TRUE(files);
    while (files->step().value_or(false)) {
        const std::string path = files->column_text(0).value();
        // First direction: each files row must have content on disk with the recorded size and
        // hash, which catches a missing or half-written copy.
        const std::string bytes = read_whole_file(library / path);
        EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), files->column_int64(1).value()) << path;
        EXPECT_EQ(sha256_hex(bytes), files->column_text(2).value()) << path;
        referenced.push_back((library / path).string());
    }
    auto covers = db->prepare("SELECT cover_path FROM books WHERE cover_path IS NOT NULL");
    ASSERT_TRUE(covers);
    while (covers->step().value_or(false)) referenced.push_back((library / covers->column_text(0).value()).string());

    // Second direction: each file on disk must belong to a row. Folders are passed over, so an
    // empty one left behind does not count as a leftover.
    for (const char* folder : {"books", "covers"}) {
        for (const auto& item : fs::recursive_directory_iterator(library / folder)) {
            if (item.is_directory()) continue;
            EXPECT_NE(std::find(referenced.begin(), referenced.end(), item.path().string()), referenced.end())
                << "left over: " << item.path();
        }
    }
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to give a repeatable result.
    std::sort(names.begin(), names.end());
    return names;
}

// One place to kill the tool. The step text must match what the tool prints after "stopped at ";
// exports picks the command and defaults to an import.
struct KilledStep {
    std::string step;
    bool exports = false;
};

// For each step: import one book, start a second command that halts at the step, kill it, run a
// harmless command as the next start, then check library and export folder.
TEST(LibraryLeftovers, ProcessesKilledAtNamedStepsLeaveNothingAfterTheNextStart) {
    const std::vector<KilledStep> steps{
        {"import source copied"}, {"import copy written"}, {"import copy stored"}, {"export copy written", true}};
    for (const auto& killed : steps) {
        SCOPED_TRACE(killed.step);
        // New folders for each step, so a leftover from one kill cannot show up under another.
        TempFolder library;
        TempFolder exports;
        TempFolder scratch;
        // This book is complete before the kill, so the later check also proves that clearing up
        // does not take a good file with it.
        const std::string first = run_command(library.path(), "import_book", import_args(kBooks / "calibre.epub"));
        ASSERT_FALSE(first.starts_with("error:")) << first;
        const auto id = nlohmann::json::parse(first)["book"]["id"].get<std::int64_t>();
        const std::string export_args = nlohmann::json{{"ids", {id}}, {"folder", exports.path().string()}}.dump();

        // The import takes a different book from the first one, so it has a new file to copy and
        // passes through the steps.
        const pid_t pid = killed.exports
                              ? start_tool(library.path(), "export_books", export_args, scratch / "answer", killed.step)
                              : start_tool(library.path(), "import_book", import_args(kBooks / "pandoc-epub3.epub"),
                                           scratch / "answer", killed.step);
        // SIGKILL cannot be caught, so no destructor or handler in the tool gets to tidy up.
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        const int status = wait_for(pid);
        // A tool that had already finished would still accept the kill as a zombie, but its status
        // would then show a normal exit. This check tells the two apart.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the process did not stop at the step";

        // The next start clears the library; the next export takes the name the killed one
        // never published.
        EXPECT_FALSE(run_command(library.path(), "list_books", "{}").starts_with("error:"));
        expect_sound_library(library.path());
        if (killed.exports) {
            // The same export is repeated with identical arguments and has to succeed as if the
            // killed one had never run.
            EXPECT_EQ(run_command(library.path(), "export_books", export_args),
                      R"({"files":1,"problems":[],"notes":[]})");
            const auto names = names_in(exports.path());
            ASSERT_EQ(names.size(), 1u);
            // A "(2)" in the name would mean that the killed export had left a file under the
            // plain name.
            EXPECT_FALSE(names[0].find("(2)") != std::string::npos) << names[0];
            EXPECT_GT(fs::file_size(exports / names[0]), 0u);
        } else {
            EXPECT_TRUE(names_in(exports.path()).empty());
        }
    }
}

// Runs 60 books in rounds of 10 with two processes per book, so 20 imports overlap in each round
// and 120 run in total.
TEST(LibraryLeftovers, TwoProcessesImportingTheSameBooksKeepEveryFile) {
    TempFolder library;
    TempFolder sources;
    TempFolder scratch;
    constexpr int kBooksCount = 60;
    constexpr int kAtOnce = 10;
    // The number and the length of 4096 + i make each file's content different, so a clash on the
    // hash can only come from a book's own twin.
    for (int i = 0; i < kBooksCount; ++i)
        testing::write_whole_file(sources / ("book " + std::to_string(i) + ".pdf"),
                                  "%PDF-1.4\n% book " + std::to_string(i) + "\n" + std::string(4096 + i, 'x'));
    // Creates the library first, so the processes below race over imports and not over making the
    // database.
    ASSERT_FALSE(run_command(library.path(), "list_books", "{}").starts_with("error:"));

    for (int first = 0; first < kBooksCount; first += kAtOnce) {
        std::vector<std::pair<pid_t, fs::path>> running;
        for (int i = first; i < first + kAtOnce; ++i) {
            for (int twin = 0; twin < 2; ++twin) {
                const auto answer = scratch / (std::to_string(i) + "-" + std::to_string(twin));
                const auto args = import_args(sources / ("book " + std::to_string(i) + ".pdf"));
                // Without a step start_tool returns at once, which lets both twins and the other
                // books of the round run together.
                running.emplace_back(start_tool(library.path(), "import_book", args, answer), answer);
            }
        }
        // All processes of a round are waited for before the next round starts, which limits the
        // load to 20.
        for (const auto& [pid, answer] : running) {
            const int status = wait_for(pid);
            const std::string text = read_whole_file(answer);
            // The loser of a race may fail, loudly; it never waits out a lock into an error.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                // The hash is unique in the files table, so the slower twin may be turned away
                // with exactly this text. A lock timeout would give another text and fail here.
                EXPECT_EQ(text, "database error: UNIQUE constraint failed: files.sha256\n");
            }
        }
    }
    auto db = Database::open(library / kDatabaseFileName);
    ASSERT_TRUE(db);
    auto count = db->prepare("SELECT count(*) FROM books");
    ASSERT_TRUE(count && count->step().value_or(false));
    // One row per book: no twin added a second, and no book was lost because both of its imports
    // failed.
    EXPECT_EQ(count->column_int64(0).value(), kBooksCount);
    expect_sound_library(library.path());
}

// The library and an export folder on small file systems of their own: a book that does not
// fit is refused with the system's text, nothing half-written stays, and the next command
// works.
TEST(LibraryLeftovers, FullDisksGiveClearErrorsAndLeaveNothingBehind) {
    TempFolder library;
    TempFolder exports;
    TempFolder scratch;
    // 3 << 20 is 3145728 bytes plus a 9-byte header, more than the whole 2 MiB file system that
    // the library gets.
    testing::write_whole_file(scratch / "big.pdf", "%PDF-1.4\n" + std::string(3 << 20, 'x'));
    // Builds one shell command whose answer goes to a file in scratch. It ends in a semicolon, not
    // in &&, because the first import is meant to fail and the later ones must still run.
    const auto step = [&](const std::string& name, const std::string& command, const std::string& args) {
        return "LEKTA_LIBRARY=" + shell_quote(library.path().string()) + " LEKTA_CALIBRE_DEBUG=/nonexistent " +
               shell_quote(kTool) + " " + command + " " + shell_quote(args) + " > " +
               shell_quote((scratch / name).string()) + " 2>/dev/null; ";
    };
    // The failed import adds no row, so the book imported next is the library's first.
    const std::string export_args = nlohmann::json{{"ids", {1}}, {"folder", exports.path().string()}}.dump();
    // The mounts exist only in this script's namespace and vanish with it, so ls and find must
    // look at the folders inside the script. Their results go to scratch, which is not on a small
    // file system. If either mount fails the script exits with 1.
    const std::string script = "set -u; mount -t tmpfs -o size=2m tmpfs " + shell_quote(library.path().string()) +
                               " && mount -t tmpfs -o size=16k tmpfs " + shell_quote(exports.path().string()) +
                               " || exit 1; " + step("big", "import_book", import_args(scratch / "big.pdf")) +
                               step("small", "import_book", import_args(kBooks / "pandoc-epub3.epub")) +
                               step("export", "export_books", export_args) + step("list", "list_books", "{}") +
                               "ls -A " + shell_quote(exports.path().string()) + " > " +
                               shell_quote((scratch / "exported").string()) + "; find " +
                               shell_quote(library.path().string()) + " -name '.lekta-*' > " +
                               shell_quote((scratch / "parts").string());
    // unshare -m gives the script its own mount table, so the host never sees the small file
    // systems. It needs the right to mount; without it the test fails here.
    ASSERT_EQ(std::system(("unshare -m sh -c " + shell_quote(script)).c_str()), 0);

    EXPECT_EQ(read_whole_file(scratch / "big"), "io error: No space left on device (os error 28)\n");
    EXPECT_NE(read_whole_file(scratch / "small").find("\"created\":true"), std::string::npos)
        << read_whole_file(scratch / "small");
    EXPECT_NE(read_whole_file(scratch / "export").find("No space left on device (os error 28)"), std::string::npos)
        << read_whole_file(scratch / "export");
    // ls -A lists hidden names too, so an empty result also rules out a temporary file starting
    // with a dot.
    EXPECT_EQ(read_whole_file(scratch / "exported"), "");
    EXPECT_TRUE(read_whole_file(scratch / "list").starts_with("["));
    EXPECT_EQ(read_whole_file(scratch / "parts"), "");
}

}  // namespace
}  // namespace lekta::app
