#pragma once

// Running another program as a child process with a time limit.
//
// The program is started directly (no shell; a PATH search only when asked) with posix_spawn;
// its standard input, output and error are pipes made with O_CLOEXEC (or, when asked, the null
// device), so no other child inherits them, no other descriptor of this process reaches it,
// and it starts with the default action for SIGPIPE and an empty signal mask whatever this
// process does with them. One call serves the three pipes and the child's exit together from one
// poll loop over non-blocking pipes and a pidfd: the whole input is written and then closed,
// both outputs are read into memory, and a child that outlives its time limit, or writes more
// standard output than allowed, is killed with SIGKILL (that process alone) and reaped.
//
// Starting and waiting fail as a CoreError Io with the system's text; how the child ended,
// a time-out included, is part of the outcome, not an error.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"

namespace lekta {

struct ChildCommand {
    // The program to run, used as it is (argv[0] is this path).
    std::filesystem::path program;
    // The arguments after argv[0].
    std::vector<std::string> arguments;
    // The child's working folder; none keeps this process's own.
    std::optional<std::filesystem::path> working_folder;
    // Variables set on top of this process's environment, in order: a name already present
    // takes the new value, and of two pairs with the same name the later wins.
    std::vector<std::pair<std::string, std::string>> environment;
    // Looks a program name without "/" up in this process's PATH, as a shell would.
    bool search_path = false;
    // Standard input, output and error on the null device instead of pipes: the child reads
    // nothing and what it writes is thrown away.
    bool null_streams = false;
};

// A time limit that never passes.
inline constexpr std::chrono::milliseconds kNoTimeLimit = std::chrono::milliseconds::max();

struct ChildLimits {
    // How long the child may run, counted from its start. When it passes, the child is killed.
    // kNoTimeLimit waits for as long as the child runs.
    std::chrono::milliseconds time_limit{30'000};
    // Standard output beyond this many bytes ends the child (OutputTooLarge).
    std::size_t output_limit = std::size_t{64} << 20;
    // Standard error beyond this many bytes is read and dropped (error_output_truncated).
    std::size_t error_limit = std::size_t{1} << 20;
};

enum class ChildEnd {
    Exited,          // ended by itself: exit_code holds its status
    Signalled,       // ended by a signal it did not catch: signal holds it
    TimedOut,        // still running when the time limit passed: killed and reaped
    OutputTooLarge,  // wrote more standard output than allowed: killed and reaped
    OutputHeldOpen,  // exited, but something it left running kept its output pipes open
                     // until the time limit passed; the output read so far is kept
};

struct ChildOutcome {
    ChildEnd end = ChildEnd::Exited;
    int exit_code = 0;
    int signal = 0;

    std::string output;        // standard output, whole
    std::string error_output;  // standard error, up to ChildLimits::error_limit bytes
    bool error_output_truncated = false;

    // The errno of the first failure on each pipe; 0 when there was none. A child that ends
    // without reading all of its input gives EPIPE on input.
    int input_errno = 0;
    int output_errno = 0;
    int error_output_errno = 0;

    bool exited_with_success() const { return end == ChildEnd::Exited && exit_code == 0; }
};

// A started child with the parent's ends of its three pipes. The destructor kills (SIGKILL)
// and reaps a child that has not been reaped yet, so no child outlives its handle.
class ChildProcess {
public:
    // Makes the pipes and starts the program. A failure to make the pipes or to start the
    // program (the exec errno, such as EACCES, ENOENT or ENOEXEC, included) is Io with the
    // system's text, and no child is left behind.
    static CoreResult<ChildProcess> start(const ChildCommand& command);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    int pid() const { return pid_; }

    // Writes the input to the child's standard input and closes it, collects both outputs,
    // and waits for the child to end within the limits, the time limit counted from this
    // call. Call it once. A failure of the wait itself is Io with the system's text; the
    // child is then killed and reaped.
    CoreResult<ChildOutcome> finish(std::string_view input, const ChildLimits& limits = {});

private:
    ChildProcess() = default;
    void kill_and_reap();
    void close_pipes();

    int pid_ = -1;
    int pidfd_ = -1;
    bool reaped_ = true;
    int input_ = -1;
    int output_ = -1;
    int error_output_ = -1;
};

// start() and then finish().
CoreResult<ChildOutcome> run_child(const ChildCommand& command, std::string_view input,
                                   const ChildLimits& limits = {});

}  // namespace lekta
