#include "Platform/Foundation/Process.h"

#include "Platform/Tools/Tools.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Foundation {

namespace {

int statusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return WTERMSIG(raw);
    return raw;
}

std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::shared_ptr<Process> Process::make(std::string executablePath, std::vector<std::string> arguments) {
    return std::shared_ptr<Process>(new Process(std::move(executablePath), std::move(arguments)));
}

Process::~Process() {
    if (pidfd_ >= 0) ::close(pidfd_);
    if (outputFd_ >= 0) ::close(outputFd_);
}

std::optional<std::string> Process::launch() {
    if (pid_ != 0) return std::string("The process was launched already.");
    const auto physical = Tools::executable(executablePath_);
    if (!physical || ::access(physical->c_str(), X_OK) != 0)
        return "The file \xE2\x80\x9C" + fileName(executablePath_) + "\xE2\x80\x9D doesn\xE2\x80\x99t exist.";

    int pipeFds[2] = {-1, -1};
    if (pipesStandardOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) return std::string(std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (pipesStandardOutput) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The arguments go over exactly as given: one element each.
    std::vector<std::string> words{executablePath_};
    words.insert(words.end(), arguments_.begin(), arguments_.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, physical->c_str(), &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    if (pipesStandardOutput) ::close(pipeFds[1]);
    if (rc != 0) {
        if (pipesStandardOutput) ::close(pipeFds[0]);
        return std::string(std::strerror(rc));
    }
    pid_ = pid;
    // Nobody else reaps this child, so the number still names it here.
    pidfd_ = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pipesStandardOutput) outputFd_ = pipeFds[0];

    if (terminationHandler) {
        std::weak_ptr<Process> weak = weak_from_this();
        auto handler = terminationHandler;
        std::thread([weak, pid, handler] {
            int raw = 0;
            while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
            }
            const int status = statusOf(raw);
            if (auto self = weak.lock()) self->reaped(status);
            handler(status);
        }).detach();
    }
    return std::nullopt;
}

std::string Process::readStandardOutputToEnd() {
    std::string out;
    if (outputFd_ < 0) return out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(outputFd_, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(outputFd_);
    outputFd_ = -1;
    return out;
}

int Process::waitUntilExit() {
    if (auto s = terminationStatus()) return *s;
    if (pid_ == 0 || terminationHandler) {
        // The handler's thread reaps; wait for it to say so.
        while (isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return terminationStatus().value_or(-1);
    }
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    reaped(statusOf(raw));
    return *terminationStatus();
}

void Process::reaped(int status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

bool Process::isRunning() const {
    std::lock_guard lock(mutex_);
    return pid_ != 0 && !status_;
}

std::optional<int> Process::terminationStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void Process::terminate() {
    std::lock_guard lock(mutex_);
    if (pid_ == 0 || status_ || pidfd_ < 0) return;
    // Through the descriptor: a reaped child answers ESRCH, never another process.
    ::syscall(SYS_pidfd_send_signal, pidfd_, SIGTERM, nullptr, 0);
}

}  // namespace Foundation
