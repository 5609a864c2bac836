/*
 * Starts real shell scripts and small programs through run_child, or through ChildProcess::start
 * and finish, and examines what comes back. A child that fails, is killed or runs out of time
 * still gives an outcome that tells how it ended; an error in place of an outcome is expected here
 * when the program could not be started. Some tests change state shared by the whole process, such
 * as signal handling, environment variables and open descriptors, so the order of setup, run and
 * restoring matters in them.
 */
#include "core/base/child_process.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "run_tool.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace lekta {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

// The third field is the working folder, which the start failure test fills with a missing path;
// scripts run through this helper leave it empty.
ChildCommand shell(std::string script) { return ChildCommand{"/bin/sh", {"-c", std::move(script)}, {}, {}}; }

// Changes only the time limit, so the output and error limits keep their defaults.
ChildLimits within(std::chrono::milliseconds time_limit) {
    ChildLimits limits;
    limits.time_limit = time_limit;
    return limits;
}

// The bits of a signal mask line of /proc/PID/status, such as "SigIgn:\t0000000000001000".
unsigned long long status_mask(const std::string& status, const std::string& field) {
    const auto at = status.find(field + ":");
    // A missing field gives a mask with every bit set, so a check that some bit is clear fails
    // instead of passing unnoticed.
    if (at == std::string::npos) return ~0ull;
    // stoull skips the tab after the colon as white space and reads the rest as hexadecimal.
    // Signal n is bit n - 1: 0x1000 has bit 12 set, which is signal 13, SIGPIPE.
    return std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
}

TEST(ChildProcess, InputGoesInAndBothOutputsComeBackWhole) {
    // Far more than a pipe holds in each direction at once: the loop must serve both.
    std::string input;
    for (int i = 0; input.size() < 3'000'000; ++i) input += "line " + std::to_string(i) + "\n";
    // tee copies its input to both outputs, so about 3 MB travel through each of the three streams
    // at the same time. Writing the whole input before reading would block both sides once the
    // pipes are full.
    auto outcome = run_child(shell("tee /dev/stderr"), input, within(30s));
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_TRUE(outcome->exited_with_success());
    EXPECT_EQ(outcome->output, input);
    // Error output is kept from its start up to the default limit; what follows is dropped without
    // ending the child.
    EXPECT_EQ(outcome->error_output, input.substr(0, ChildLimits{}.error_limit));
    EXPECT_EQ(outcome->input_errno, 0);
}

TEST(ChildProcess, ReportsHowTheChildEnded) {
    // Only one of exit_code and signal carries a value; the other stays 0. In the last script $$
    // is the shell's own process id, so the shell ends itself with SIGTERM.
    struct Case {
        const char* script;
        ChildEnd end;
        int exit_code;
        int signal;
        const char* error_output;
    };
    const Case cases[] = {
        {"exit 0", ChildEnd::Exited, 0, 0, ""},
        {"echo 'went wrong' >&2; exit 3", ChildEnd::Exited, 3, 0, "went wrong\n"},
        {"kill -TERM $$", ChildEnd::Signalled, 0, SIGTERM, ""},
    };
    for (const auto& c : cases) {
        auto outcome = run_child(shell(c.script), "", within(30s));
        ASSERT_TRUE(outcome) << c.script;
        EXPECT_EQ(outcome->end, c.end) << c.script;
        EXPECT_EQ(outcome->exit_code, c.exit_code) << c.script;
        EXPECT_EQ(outcome->signal, c.signal) << c.script;
        EXPECT_EQ(outcome->error_output, c.error_output) << c.script;
    }
}

TEST(ChildProcess, KillsAndReapsAChildThatOutlivesItsTimeLimit) {
    // Start and finish are called separately so that the process id can be noted before the child
    // is reaped. With exec the shell becomes the sleep itself, so killing that one process leaves
    // no other holding the pipes open.
    auto child = ChildProcess::start(shell("echo early; exec sleep 30"));
    ASSERT_TRUE(child);
    const int pid = child->pid();
    auto outcome = child->finish("", within(300ms));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, ChildEnd::TimedOut);
    // Reaped: the process id no longer names a process, not even a zombie.
    EXPECT_EQ(::kill(pid, 0), -1);
    // Signal 0 only asks whether the process exists. A zombie would still be found and the call
    // would return 0, so ESRCH shows that the child was waited for.
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, EndsAChildWhoseOutputPassesItsLimitAndDropsExtraErrorOutput) {
    ChildLimits limits = within(30s);
    limits.output_limit = 100'000;
    // yes never stops writing, so the output limit of 100,000 bytes has to end it, long before the
    // 30 seconds are over.
    auto flood = run_child(shell("exec yes"), "", limits);
    ASSERT_TRUE(flood);
    EXPECT_EQ(flood->end, ChildEnd::OutputTooLarge);

    // The two limits act differently: passing the output limit ends the child, while passing the
    // error limit only drops the rest and sets error_output_truncated.
    limits.error_limit = 1000;
    // The error stream must still be read after its limit is reached. Otherwise head would block
    // on a full pipe, and "done" would never be printed.
    auto chatty = run_child(shell("head -c 3000000 /dev/zero >&2; echo done"), "", limits);
    ASSERT_TRUE(chatty);
    EXPECT_TRUE(chatty->exited_with_success());
    EXPECT_EQ(chatty->output, "done\n");
    EXPECT_EQ(chatty->error_output, std::string(1000, '\0'));
    EXPECT_TRUE(chatty->error_output_truncated);
}

TEST(ChildProcess, AChildThatReadsNothingGivesABrokenPipeNotASignalHere) {
    // This test process keeps the default action for SIGPIPE: the write must not end it.
    auto outcome = run_child(shell("exit 0"), std::string(4'000'000, 'x'), within(30s));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->exited_with_success());
    // The input is larger than the pipe holds, so part of it is still unwritten when the shell
    // exits and the reading end closes. The failed write is reported beside the normal end and
    // does not replace it.
    EXPECT_EQ(outcome->input_errno, EPIPE);
}

TEST(ChildProcess, OutputHeldOpenByAnotherProcessIsCutAtTheTimeLimit) {
    // The background sleep inherits the output pipe, so the pipe does not reach its end when the
    // shell exits. Reading until the end would take 3 seconds; the limit cuts it at 400 ms, with
    // the exit code and the text so far kept.
    auto outcome = run_child(shell("echo partial; sleep 3 & exit 0"), "", within(400ms));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, ChildEnd::OutputHeldOpen);
    EXPECT_EQ(outcome->exit_code, 0);
    EXPECT_EQ(outcome->output, "partial\n");
}

TEST(ChildProcess, ChildGetsEnvironmentWorkingFolderAndDefaultSignals) {
    TempFolder folder;
    testing::ScopedEnv env;
    env.set("LEKTA_CHILD_KEPT", "kept");
    env.set("LEKTA_CHILD_SET", "old");
    // This process ignores SIGPIPE and blocks SIGUSR1; the child must get neither.
    auto* old_pipe = ::signal(SIGPIPE, SIG_IGN);
    sigset_t usr1, old_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);

    // A descriptor opened without close-on-exec stays here.
    const int stray = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 57);
    // F_DUPFD gives the lowest free number from 57 up, so this also makes sure that 57 was free.
    // The script looks for exactly that number in the shell's own descriptor folder.
    ASSERT_EQ(stray, 57);

    // The status lines describe cat, not the shell, but ignored and blocked signals pass on
    // through fork and exec, so they show what the shell was given.
    ChildCommand command = shell("echo \"$LEKTA_CHILD_KEPT|$LEKTA_CHILD_SET|$(pwd -P)|$(test -e /proc/$$/fd/57 && echo inherited || echo closed)\"; "
                                 "cat /proc/self/status");
    command.working_folder = folder.path();
    // The same name is given twice: the later value wins, and it also replaces the inherited
    // "old".
    command.environment = {{"LEKTA_CHILD_SET", "first"}, {"LEKTA_CHILD_SET", "second"}};
    auto outcome = run_child(command, "", within(30s));

    // Signal state is put back before the first assertion on the outcome, because a failing ASSERT
    // leaves the test at once and later tests would run with SIGUSR1 blocked.
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::signal(SIGPIPE, old_pipe);
    ::close(stray);
    ASSERT_TRUE(outcome);
    const std::string& text = outcome->output;
    const std::string first_line = text.substr(0, text.find('\n'));
    // pwd -P prints the path with symbolic links resolved, so the expected folder has to be made
    // canonical too.
    EXPECT_EQ(first_line, "kept|second|" + std::filesystem::canonical(folder.path()).string() + "|closed");
    EXPECT_EQ(status_mask(text, "SigIgn") & (1ull << (SIGPIPE - 1)), 0u);
    EXPECT_EQ(status_mask(text, "SigBlk") & (1ull << (SIGUSR1 - 1)), 0u);
}

TEST(ChildProcess, StartFailuresCarryTheSystemText) {
    TempFolder folder;
    testing::write_whole_file(folder / "not-executable", "#!/bin/sh\necho hi\n");
    // This file gets execute permission but has no "#!" line, so the system refuses it. A shell
    // would run it as a script by itself; here the refusal must be reported.
    testing::write_whole_file(folder / "no-interpreter-line", "echo hi\n");
    ::chmod((folder / "no-interpreter-line").c_str(), 0755);
    struct Case {
        std::filesystem::path program;
        const char* text;
    };
    const Case cases[] = {
        {folder / "missing", "No such file or directory (os error 2)"},
        {folder / "not-executable", "Permission denied (os error 13)"},
        {folder / "no-interpreter-line", "Exec format error (os error 8)"},
    };
    for (const auto& c : cases) {
        auto outcome = run_child(ChildCommand{c.program, {}, {}, {}}, "input", within(30s));
        ASSERT_FALSE(outcome) << c.program;
        EXPECT_EQ(outcome.error().kind, CoreError::Kind::Io);
        EXPECT_EQ(outcome.error().message, c.text) << c.program;
    }
    // The program exists and only the working folder is missing, yet the error reads the same as
    // for a missing program.
    auto bad_folder = run_child(ChildCommand{"/bin/true", {}, folder / "missing", {}}, "", within(30s));
    ASSERT_FALSE(bad_folder);
    EXPECT_EQ(bad_folder.error().message, "No such file or directory (os error 2)");
}

TEST(ChildProcess, LeavesNoDescriptorOpenOnAnyPath) {
    // The iterator's own descriptor is counted as well, but in both counts, so it cancels out.
    auto open_descriptors = [] {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
        return count;
    };
    const std::size_t before = open_descriptors();
    ChildLimits limits = within(200ms);
    // These limits steer the runs below to different ends: a normal exit, a time-out, too much
    // output and a failed start.
    limits.output_limit = 1000;
    (void)run_child(shell("cat"), "text", limits);
    (void)run_child(shell("exec sleep 30"), "", limits);
    (void)run_child(shell("exec yes"), "", limits);
    (void)run_child(ChildCommand{"/nonexistent/program", {}, {}, {}}, "", limits);
    {
        // The object goes out of scope without finish being called, so its destructor has to close
        // the pipes.
        auto never_finished = ChildProcess::start(shell("exec sleep 30"));
        ASSERT_TRUE(never_finished);
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST(ChildProcess, FoundOnPathWithItsStreamsOnTheNullDeviceAndNoTimeLimit) {
    TempFolder bin;
    // The links are read through $$, which names the main shell even inside $( ), so they show the
    // streams the script was given and not the pipe of the substitution. They go to the file named
    // by the first argument, because anything printed is lost.
    testing::write_whole_file(bin / "lekta-probe",
                              "#!/bin/sh\nsleep 0.3\nstreams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\nprintf '%s\\n' \"$streams\" > \"$1\"\n"
                              "echo lost; echo lost >&2; exit 3\n");
    ::chmod((bin / "lekta-probe").c_str(), 0755);
    testing::ScopedEnv env;
    env.set("PATH", bin.path().string() + ":/usr/bin:/bin");
    ChildCommand command{"lekta-probe", {(bin / "streams").string()}, {}, {}};
    command.search_path = true;
    command.null_streams = true;
    ChildLimits limits;
    limits.time_limit = kNoTimeLimit;
    auto outcome = run_child(command, "", limits);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->end, ChildEnd::Exited);
    EXPECT_EQ(outcome->exit_code, 3);
    // Both texts are empty although the script prints to both streams, since these lead to the
    // null device.
    EXPECT_EQ(outcome->output, "");
    EXPECT_EQ(outcome->error_output, "");
    EXPECT_EQ(testing::read_whole_file(bin / "streams"), "/dev/null\n/dev/null\n/dev/null\n");

    // Without the search, or with a PATH that lacks it, the name is not found.
    command.search_path = false;
    // The same command object is run again with one setting changed, so the differing result comes
    // from the search alone. PATH is looked up anew for each run.
    EXPECT_EQ(run_child(command, "", limits).error().message, "No such file or directory (os error 2)");
    command.search_path = true;
    env.set("PATH", "/usr/bin:/bin");
    EXPECT_EQ(run_child(command, "", limits).error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lekta
