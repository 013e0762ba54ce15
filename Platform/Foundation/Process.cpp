/*
 * Starts programs with posix_spawn, follows each to its end on a detached thread and, in runTool,
 * collects output under limits of time and size. The Process and its threads share a State, so a
 * Process may be destroyed while its child runs. The reaper thread sees the end without reaping,
 * bars further signals, reaps, publishes the status and only then opens the latch that waiters
 * use. runTool drains the pipe on a second thread while it waits, since a child facing a full pipe
 * would block and never end.
 */
#include "Platform/Foundation/Process.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Tools/Tools.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Foundation {

namespace {

std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A semaphore used as a latch: signalled once when the event happens; every
// waiter that gets through puts the token back for the next one.
bool passLatch(Dispatch::Semaphore& latch, std::optional<double> seconds) {
    if (seconds) {
        if (!latch.wait(*seconds)) return false;
    } else {
        latch.wait();
    }
    // Without putting the token back, a second waiter would block although the event has happened.
    latch.signal();
    return true;
}

}  // namespace

// Held by the Process, its reaper and any delayed kill; the last one to let go closes the
// descriptor. The lock guards the process number, the descriptor and the results, while the latch
// is waited on outside it.
struct Process::State {
    std::mutex mutex;
    pid_t pid = 0;
    int pidfd = -1;
    // Set before the child is reaped: from then on the number may name
    // another process, so nothing is sent to it any more.
    bool ended = false;
    bool reaped = false;
    // The exit code, or the signal's number when `bySignal` is set. Meaningful once `reaped` is
    // true, and still -1 if the wait failed.
    int status = -1;
    bool bySignal = false;
    Dispatch::Semaphore exited{0};

    ~State() {
        if (pidfd >= 0) ::close(pidfd);
    }

    void send(int sig) {
        std::lock_guard lock(mutex);
        // Before launch the number is 0, which kill() would take as the caller's whole process
        // group.
        if (pid == 0 || ended) return;
        // Through the descriptor when there is one: a reaped child answers
        // ESRCH, never another process. Without it the number is still the
        // child's here, since it is reaped only after `ended` is set.
        if (pidfd >= 0) ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0);
        else ::kill(pid, sig);
    }
};

Process::Process(std::string executablePath, std::vector<std::string> arguments)
    : executablePath_(std::move(executablePath)), arguments_(std::move(arguments)), state_(std::make_shared<State>()) {}

std::shared_ptr<Process> Process::make(std::string executablePath, std::vector<std::string> arguments) {
    return std::shared_ptr<Process>(new Process(std::move(executablePath), std::move(arguments)));
}

// Closes an unread pipe but neither stops the child nor waits for it.
Process::~Process() {
    if (outputFd_ >= 0) ::close(outputFd_);
}

std::optional<std::string> Process::launch() {
    if (pid_ != 0) return std::string("The process was launched already.");
    const auto physical = Tools::executable(executablePath_);
    if (!physical || ::access(physical->c_str(), X_OK) != 0)
        return "The file \xE2\x80\x9C" + fileName(executablePath_) + "\xE2\x80\x9D doesn\xE2\x80\x99t exist.";

    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps other children started meanwhile from inheriting the write end, which
    // would hold back the end of the output. The copy made by dup2 below does not carry the flag,
    // so this child keeps its standard output.
    if (pipesStandardOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) return std::string(std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (pipesStandardOutput) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (pipesStandardOutput && mergesStandardError) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The arguments go over exactly as given: one element each.
    std::vector<std::string> words{executablePath_};
    words.insert(words.end(), arguments_.begin(), arguments_.end());
    std::vector<char*> argv;
    // These pointers lead into `words`, which must stay unchanged until the spawn returns.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};

    pid_t pid = 0;
    // Runs the physical file, while argv[0] stays the path the caller gave. Errors come back as
    // the return value, not in errno.
    const int rc = ::posix_spawn(&pid, physical->c_str(), &actions, nullptr, argv.data(), inheritsEnvironment ? environ : envp);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or its own reads would never reach the end of the
    // output.
    if (pipesStandardOutput) ::close(pipeFds[1]);
    if (rc != 0) {
        if (pipesStandardOutput) ::close(pipeFds[0]);
        return std::string(std::strerror(rc));
    }
    pid_ = pid;
    if (pipesStandardOutput) outputFd_ = pipeFds[0];
    {
        std::lock_guard lock(state_->mutex);
        state_->pid = pid;
        // Nobody has reaped this child yet, so the number still names it.
        state_->pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    }

    // Captures the shared state and a copy of the handler, not the Process itself. A handler set
    // after launch is therefore not called.
    std::thread([state = state_, pid, handler = terminationHandler] {
        // Waited for without reaping first, so that a signal sent meanwhile
        // still reaches this child and no other.
        siginfo_t info{};
        int rc = 0;
        while ((rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(state->mutex);
            state->ended = true;
        }
        if (rc == 0) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        int status = -1;
        {
            std::lock_guard lock(state->mutex);
            if (rc == 0) {
                // si_status holds the exit code for CLD_EXITED and the signal's number otherwise:
                // exit(3) gives 3 with `bySignal` false, SIGKILL gives 9 with it true.
                state->bySignal = info.si_code != CLD_EXITED;
                state->status = info.si_status;
            }
            state->reaped = true;
            status = state->status;
        }
        // Signalled after the status is stored, so a released waiter finds it. The handler runs
        // afterwards on this thread, and waitUntilExit may return before it is done.
        state->exited.signal();
        if (handler) handler(status);
    }).detach();
    return std::nullopt;
}

// Reads until every holder of the write end has closed it, or until `consume` returns false.
// Either way the pipe is closed, so the output can be read only once.
void Process::readStandardOutput(const std::function<bool(std::string_view chunk)>& consume) {
    if (outputFd_ < 0) return;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(outputFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (!consume(std::string_view(buffer, static_cast<size_t>(n)))) break;
    }
    ::close(outputFd_);
    outputFd_ = -1;
}

std::string Process::readStandardOutputToEnd() {
    std::string out;
    readStandardOutput([&out](std::string_view chunk) {
        out.append(chunk);
        return true;
    });
    return out;
}

int Process::waitUntilExit() {
    if (pid_ == 0) return -1;
    passLatch(state_->exited, std::nullopt);
    Sim::endSharedReading();  // the program may have changed the Mac
    return terminationStatus().value_or(-1);
}

// False means that the time ran out or that nothing was launched.
bool Process::waitUntilExit(double seconds) {
    if (pid_ == 0) return false;
    const bool ended = passLatch(state_->exited, seconds);
    Sim::endSharedReading();  // the program may have changed the Mac
    return ended;
}

bool Process::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return state_->pid != 0 && !state_->reaped;
}

std::optional<int> Process::terminationStatus() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->reaped) return std::nullopt;
    return state_->status;
}

bool Process::endedBySignal() const {
    std::lock_guard lock(state_->mutex);
    return state_->reaped && state_->bySignal;
}

void Process::terminate() { state_->send(SIGTERM); }

// Returns at once; a detached thread sends SIGKILL if the child has not ended within `killAfter`
// seconds.
void Process::terminate(double killAfter) {
    state_->send(SIGTERM);
    std::thread([state = state_, killAfter] {
        if (!passLatch(state->exited, killAfter)) state->send(SIGKILL);
    }).detach();
}

void Process::kill() { state_->send(SIGKILL); }

// ------------------------------------------------------------ runTool

std::optional<int> ToolRun::terminationStatus() const {
    // A signal's number is returned in the same form as an exit code, so 9 may be either; the
    // fields themselves tell them apart.
    if (exitStatus) return exitStatus;
    return signal;
}

namespace {

// What the pipe's reader hands over, under its lock.
struct Drain {
    std::mutex mutex;
    std::string data;
    bool overflowed = false;
    bool killed = false;
    Dispatch::Semaphore closed{0};
};

}  // namespace

ToolRun runTool(const std::string& logicalPath, const std::vector<std::string>& arguments, const ToolRunOptions& options) {
    ToolRun result;
    auto process = Process::make(logicalPath, arguments);
    process->pipesStandardOutput = true;
    process->mergesStandardError = options.mergesStandardError;
    process->inheritsEnvironment = options.inheritsEnvironment;
    if (auto error = process->launch()) {
        result.launchError = std::move(error);
        return result;
    }

    auto drain = std::make_shared<Drain>();
    // The thread holds both the process and the drain, so they stay valid when runTool returns
    // before the output ends.
    std::thread([process, drain, limit = options.outputLimit, killOnOverflow = options.overflow == ToolRunOptions::Overflow::kill] {
        process->readStandardOutput([&](std::string_view chunk) {
            std::lock_guard lock(drain->mutex);
            // The inner minimum keeps the unsigned subtraction from wrapping. With a limit of 10
            // and 8 bytes held, the room is 2: a chunk of 5 overflows, and either its first 2
            // bytes are kept or the child is killed and the chunk dropped.
            const std::size_t room = limit - std::min(limit, drain->data.size());
            if (chunk.size() <= room) {
                drain->data.append(chunk);
                return true;
            }
            drain->overflowed = true;
            if (!killOnOverflow) {
                drain->data.append(chunk.substr(0, room));
                // Reading goes on past the limit so that the child does not block on a full pipe;
                // later bytes are discarded.
                return true;
            }
            drain->killed = true;
            process->kill();
            return false;
        });
        drain->closed.signal();
    }).detach();

    auto snapshot = [&] {
        std::lock_guard lock(drain->mutex);
        result.output = drain->data;
        result.overflowed = drain->overflowed;
        // Keeps a `killed` already set by the timeout path below.
        result.killed = result.killed || drain->killed;
    };

    // Without a deadline the run waits for the end; the status is read below with the rest.
    const bool endedInTime = options.timeout ? process->waitUntilExit(*options.timeout) : ((void)process->waitUntilExit(), true);
    if (!endedInTime) {
        result.timedOut = true;
        if (!options.waitsAfterTimeout) {
            // The caller does not wait here: the result holds the output so far and no status,
            // while the termination goes on in the background.
            process->terminate(options.killGrace);
            snapshot();
            return result;
        }
        process->terminate();
        if (!process->waitUntilExit(options.killGrace)) {
            process->kill();
            result.killed = true;
            // SIGKILL ends it at once; should it not, its reaper still takes it.
            if (!process->waitUntilExit(options.killGrace)) {
                snapshot();
                return result;
            }
        }
    }
    if (const auto status = process->terminationStatus()) {
        if (process->endedBySignal()) result.signal = status;
        else result.exitStatus = status;
    }
    // A program started by the child may still hold the pipe open after the child has ended, so
    // the reader gets `outputGrace` to finish. The snapshot follows the wait to take in the last
    // chunks.
    result.outputComplete = passLatch(drain->closed, options.outputGrace);
    snapshot();
    return result;
}

}  // namespace Foundation
