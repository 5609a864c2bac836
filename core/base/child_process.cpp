/*
 * Starts a program with posix_spawn and serves its pipes and its exit from one poll loop.
 * ChildProcess::start makes the pipes, hands the child its ends and keeps the others,
 * non-blocking, with a pidfd; finish then feeds the input, collects both outputs and records how
 * the child ended. The reaped_ flag ties the steps together: while it is false the child still has
 * to be waited for, and kill_and_reap does that on failure, on a limit or in the destructor.
 * Descriptors are set to -1 once closed or handed over, so the cleanup paths may overlap.
 */
#include "core/base/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <set>

extern char** environ;

namespace lekta {

namespace {

// The -1 left behind makes a second call on the same variable do nothing, so a descriptor number
// reused elsewhere is not closed by mistake.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The parent's environment with the command's variables set on top of it.
std::vector<std::string> child_environment(const ChildCommand& command) {
    std::set<std::string, std::less<>> overridden;
    for (const auto& [name, value] : command.environment) overridden.insert(name);
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text = *entry;
        const std::string_view name = text.substr(0, text.find('='));
        // Inherited entries with an overridden name are left out rather than replaced, so the
        // child does not get two entries for that name.
        if (!overridden.contains(name)) entries.emplace_back(text);
    }
    for (auto it = command.environment.begin(); it != command.environment.end(); ++it) {
        // Of two pairs with the same name, the later wins.
        bool later_pair_has_name = false;
        for (auto later = it + 1; later != command.environment.end(); ++later) {
            if (later->first == it->first) later_pair_has_name = true;
        }
        // With the pairs A=1, B=2, A=3 this adds "B=2" and then "A=3"; the first A is skipped.
        if (!later_pair_has_name) entries.push_back(it->first + "=" + it->second);
    }
    return entries;
}

// Builds the null-terminated array that posix_spawn expects for argv and envp. The pointers lead
// into the given strings, so the vector must outlive the result and must not be changed while it
// is in use.
std::vector<char*> pointer_list(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A write that gives EPIPE instead of raising SIGPIPE, whatever the process does with that
// signal: the signal is blocked in this thread for the write, and one it raised is taken back.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before the write belongs to someone else and must stay pending,
    // so it is not taken back below.
    const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t old_mask;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
    const ssize_t written = ::write(fd, data, size);
    const int saved = errno;
    if (written < 0 && saved == EPIPE && !already_pending) {
        // The signal has to be consumed while it is still blocked, or restoring the mask would
        // deliver it. With a zero timeout the call returns at once even if no signal is pending,
        // as when the process ignores SIGPIPE.
        const timespec no_wait{};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    // The calls after the write may change errno, and the caller tells a full pipe from a closed
    // one by it.
    errno = saved;
    return written;
}

bool set_non_blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Pairs the init and destroy calls of both spawn objects, so that each way out of start releases
// them. Copying is off because a copy would destroy them twice.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// The parent's end of one output pipe and what was read from it.
struct OutputStream {
    OutputStream(int fd_, std::size_t limit_) : fd(fd_), limit(limit_) {}
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    ~OutputStream() { close_fd(fd); }

    int fd = -1;
    std::string bytes;
    int failure = 0;
    std::size_t limit = 0;
    bool over_limit = false;  // bytes past the limit arrived and were dropped
};

// Reads what the pipe holds now, a bounded amount per call so that a child writing without
// pause cannot keep the loop from its other pipes and the clock. Bytes past the limit are
// dropped. The pipe is closed at its end or at a read failure.
void drain(OutputStream& stream) {
    char buffer[65536];
    // At most 16 reads of 65536 bytes, 1 MiB per call. Later reads in a call may find the pipe
    // empty, so the descriptor must be non-blocking or the loop would hang here.
    for (int round = 0; round < 16 && stream.fd >= 0; ++round) {
        const ssize_t got = ::read(stream.fd, buffer, sizeof buffer);
        if (got > 0) {
            // The inner min keeps the unsigned subtraction from wrapping. With a limit of 10 and 8
            // bytes held, a read of 5 leaves room for 2: two are kept and over_limit is set.
            // Output of exactly 10 bytes does not set it.
            const std::size_t room = stream.limit - std::min(stream.limit, stream.bytes.size());
            const std::size_t kept = std::min(room, static_cast<std::size_t>(got));
            stream.bytes.append(buffer, kept);
            if (kept < static_cast<std::size_t>(got)) stream.over_limit = true;
        } else if (got == 0) {
            close_fd(stream.fd);
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The pipe is empty but still open; the next poll tells when there is more.
            return;
        } else {
            stream.failure = errno;
            close_fd(stream.fd);
        }
    }
}

}  // namespace

// Until the spawn succeeds, the three local pairs own the descriptors and close_all cleans up.
// After it the ChildProcess owns the parent's ends, and its destructor covers the later failures.
CoreResult<ChildProcess> ChildProcess::start(const ChildCommand& command) {
    int input[2] = {-1, -1}, output[2] = {-1, -1}, error_output[2] = {-1, -1};
    auto close_all = [&] {
        for (int* pair : {input, output, error_output}) {
            close_fd(pair[0]);
            close_fd(pair[1]);
        }
    };
    for (int* pair : {input, output, error_output}) {
        if (command.null_streams) break;
        if (::pipe2(pair, O_CLOEXEC) != 0) {
            const int saved = errno;
            // Pairs not made yet still hold -1, so this closes just the pipes that exist. The
            // errno is saved first because close may change it.
            close_all();
            return std::unexpected(CoreError::io(saved));
        }
    }

    SpawnSetup setup;
    if (command.null_streams) {
        posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&setup.actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&setup.actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        // dup2 onto 0, 1 and 2 clears close-on-exec on the copies; the originals close at exec.
        posix_spawn_file_actions_adddup2(&setup.actions_, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&setup.actions_, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&setup.actions_, error_output[1], STDERR_FILENO);
    }
    // Descriptors some library opened without close-on-exec stay with this process.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions_, STDERR_FILENO + 1);
    // The folder changes before the exec, so a relative program path with a "/" in it is looked up
    // from the working folder.
    if (command.working_folder) {
        posix_spawn_file_actions_addchdir_np(&setup.actions_, command.working_folder->c_str());
    }
    sigset_t default_signals, no_signals;
    sigemptyset(&default_signals);
    // An ignored signal stays ignored across exec, as does the signal mask, so both are set for
    // the child explicitly. The attributes take effect only through the flags below.
    sigaddset(&default_signals, SIGPIPE);
    sigemptyset(&no_signals);
    posix_spawnattr_setsigdefault(&setup.attributes_, &default_signals);
    posix_spawnattr_setsigmask(&setup.attributes_, &no_signals);
    posix_spawnattr_setflags(&setup.attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argument_texts{command.program.string()};
    argument_texts.insert(argument_texts.end(), command.arguments.begin(), command.arguments.end());
    std::vector<std::string> environment_texts = child_environment(command);
    // Both text vectors must be complete by now: adding to one later could move its strings and
    // leave the pointers dangling.
    std::vector<char*> argv = pointer_list(argument_texts);
    std::vector<char*> envp = pointer_list(environment_texts);

    pid_t pid = -1;
    const auto spawn = command.search_path ? ::posix_spawnp : ::posix_spawn;
    const int spawn_error =
        spawn(&pid, command.program.c_str(), &setup.actions_, &setup.attributes_, argv.data(), envp.data());
    // The posix_spawn functions return the error number and do not report it through errno.
    if (spawn_error != 0) {
        close_all();
        return std::unexpected(CoreError::io(spawn_error));
    }

    ChildProcess child;
    child.pid_ = pid;
    // A new ChildProcess counts as reaped, so that destroying one without a child does nothing.
    // From here on there is a child to wait for.
    child.reaped_ = false;
    child.input_ = input[1];
    child.output_ = output[0];
    child.error_output_ = error_output[0];
    // Marks the parent's ends as handed over, so close_all closes only the child's. Those must go:
    // while this process held a write end, the outputs would never reach their end, and a held
    // read end would keep a write to an exited child from giving EPIPE.
    input[1] = output[0] = error_output[0] = -1;
    close_all();  // the child's ends

    child.pidfd_ = ::pidfd_open(pid, 0);
    if (child.pidfd_ < 0) {
        const int saved = errno;
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Without a pidfd the destructor could not signal or wait for the child, so it is reaped
        // by pid here and marked as done.
        child.reaped_ = true;
        return std::unexpected(CoreError::io(saved));
    }
    for (int fd : {child.input_, child.output_, child.error_output_}) {
        // The error is built from errno before the child's destructor runs, which then kills and
        // reaps the process.
        if (fd >= 0 && !set_non_blocking(fd)) return std::unexpected(CoreError::io(errno));
    }
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      reaped_(std::exchange(other.reaped_, true)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)),
      error_output_(std::exchange(other.error_output_, -1)) {}

ChildProcess::~ChildProcess() {
    // Must come before the pidfd is closed, since both the signal and the wait go through it.
    kill_and_reap();
    close_pipes();
    close_fd(pidfd_);
}

void ChildProcess::kill_and_reap() {
    if (reaped_) return;
    ::pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0);
    siginfo_t info{};
    // An exited child stays waitable until this call collects it, so the wait also works when the
    // child ended before the signal came.
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

void ChildProcess::close_pipes() {
    close_fd(input_);
    close_fd(output_);
    close_fd(error_output_);
}

CoreResult<ChildOutcome> ChildProcess::finish(std::string_view input, const ChildLimits& limits) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        limits.time_limit == kNoTimeLimit ? Clock::time_point::max() : Clock::now() + limits.time_limit;
    ChildOutcome outcome;
    // The read ends move into local streams, which close them on every return, while the input end
    // stays a member and is closed explicitly.
    OutputStream output(std::exchange(output_, -1), limits.output_limit);
    OutputStream error_output(std::exchange(error_output_, -1), limits.error_limit);
    std::size_t written = 0;
    bool exited = reaped_;
    if (input.empty()) close_fd(input_);

    auto finish_with = [&](ChildEnd end) {
        kill_and_reap();
        outcome.end = end;
    };

    // The child's exit alone does not end the loop, because the pipes may still hold output.
    // Unwritten input does not keep it going.
    while (!exited || output.fd >= 0 || error_output.fd >= 0) {
        const auto now = Clock::now();
        int wait_ms = 0;
        if (now < deadline) {
            // Rounded up, so that 0.2 ms left waits 1 ms; rounded down it would be 0, and the loop
            // would spin until the deadline. The cap of 60,000 fits an int, and a longer wait just
            // goes round again.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            wait_ms = static_cast<int>(std::min<long long>(left, 60'000));
        } else if (!exited) {
            finish_with(ChildEnd::TimedOut);
            break;
        }

        pollfd fds[4];
        nfds_t count = 0;
        auto watch = [&](int fd, short events) {
            if (fd < 0) return -1;
            fds[count] = {fd, events, 0};
            return static_cast<int>(count++);
        };
        // A pidfd stays readable after the exit, so watching it further would make each poll
        // return at once.
        const int pid_slot = watch(exited ? -1 : pidfd_, POLLIN);
        const int input_slot = watch(input_, POLLOUT);
        const int output_slot = watch(output.fd, POLLIN);
        const int error_slot = watch(error_output.fd, POLLIN);
        // Any event counts, POLLHUP and POLLERR included: the read or write that follows then
        // meets the end or the error and closes the pipe.
        auto is_ready = [&](int slot) { return slot >= 0 && fds[slot].revents != 0; };

        const int ready = ::poll(fds, count, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            kill_and_reap();
            close_fd(input_);
            return std::unexpected(CoreError::io(saved));
        }
        if (ready == 0) {
            // Reached when the child is gone but another process still holds a write end. This end
            // replaces Exited or Signalled, while the exit_code or signal recorded earlier stays
            // set.
            if (exited && Clock::now() >= deadline) {
                outcome.end = ChildEnd::OutputHeldOpen;
                break;
            }
            continue;
        }

        if (is_ready(input_slot)) {
            while (input_ >= 0 && written < input.size()) {
                const ssize_t sent = write_without_sigpipe(input_, input.data() + written, input.size() - written);
                if (sent >= 0) {
                    written += static_cast<std::size_t>(sent);
                } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    // The pipe is full; the next POLLOUT continues from written.
                    break;
                } else if (errno != EINTR) {
                    // Input the child does not take is no failure of the run: the errno is noted,
                    // the pipe closed, and the loop goes on collecting output.
                    outcome.input_errno = errno;
                    close_fd(input_);
                }
            }
            // Closing is what shows the child the end of its input; a program that reads to the
            // end would otherwise wait until the time limit.
            if (written == input.size()) close_fd(input_);
        }
        if (is_ready(output_slot)) {
            drain(output);
            if (output.over_limit) {
                finish_with(ChildEnd::OutputTooLarge);
                break;
            }
        }
        // Standard error past its limit is still read, so that the child does not block on a full
        // pipe.
        if (is_ready(error_slot)) drain(error_output);
        if (is_ready(pid_slot)) {
            siginfo_t info{};
            if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) < 0) {
                if (errno == EINTR) continue;
                const int saved = errno;
                kill_and_reap();
                close_fd(input_);
                return std::unexpected(CoreError::io(saved));
            }
            // With WNOHANG the call also succeeds when there is nothing to collect, and si_pid
            // then keeps its 0.
            if (info.si_pid != 0) {
                // The wait has collected the child, so kill_and_reap must do nothing from now on.
                reaped_ = exited = true;
                if (info.si_code == CLD_EXITED) {
                    outcome.end = ChildEnd::Exited;
                    outcome.exit_code = info.si_status;
                } else {
                    outcome.end = ChildEnd::Signalled;
                    outcome.signal = info.si_status;
                }
            }
        }
    }
    close_fd(input_);
    // The limit cases break out to here as well, so a killed child's outcome still carries the
    // output read until then.
    outcome.output = std::move(output.bytes);
    outcome.output_errno = output.failure;
    outcome.error_output = std::move(error_output.bytes);
    outcome.error_output_errno = error_output.failure;
    outcome.error_output_truncated = error_output.over_limit;
    return outcome;
}

CoreResult<ChildOutcome> run_child(const ChildCommand& command, std::string_view input, const ChildLimits& limits) {
    auto child = ChildProcess::start(command);
    if (!child) return std::unexpected(std::move(child.error()));
    return child->finish(input, limits);
}

}  // namespace lekta
