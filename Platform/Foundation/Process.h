#pragma once

// A child process started from one of the simulated Mac's system tools, the
// way the foundation's task class starts one: an executable at a logical
// path, the arguments as they are (no shell, no PATH look-up), each standard
// stream the null device or, for output, a pipe; a termination handler that
// receives the exit status.
//
//   auto p = Foundation::Process::make("/usr/bin/shortcuts", {"run", name});
//   p->terminationHandler = [](int status) { ... };   // on a thread of its own
//   if (auto error = p->launch()) { ... }
//
// The status is the exit code, or the signal's number for a child ended by
// a signal. `terminate()` signals the child through a process descriptor
// opened at launch, so it can never reach another process that took over
// the number after the child was reaped.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Foundation {

class Process : public std::enable_shared_from_this<Process> {
public:
    static std::shared_ptr<Process> make(std::string executablePath, std::vector<std::string> arguments);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    const std::string& executablePath() const { return executablePath_; }
    const std::vector<std::string>& arguments() const { return arguments_; }

    // Standard output into a pipe that `readStandardOutputToEnd` reads.
    bool pipesStandardOutput = false;
    // Set before launch: then a thread of the process's own reaps it and
    // calls this with the status. Without it, `waitUntilExit` reaps.
    std::function<void(int status)> terminationHandler;

    // Nothing when the child started; else why not ("The file “shortcuts” doesn’t exist.").
    std::optional<std::string> launch();

    // Blocks until the pipe's writer side closes.
    std::string readStandardOutputToEnd();
    // Blocks until the child exited; its status.
    int waitUntilExit();

    bool isRunning() const;
    std::optional<int> terminationStatus() const;
    int processIdentifier() const { return pid_; }

    // SIGTERM to the child while it has not been reaped; nothing afterwards.
    void terminate();

private:
    Process(std::string executablePath, std::vector<std::string> arguments)
        : executablePath_(std::move(executablePath)), arguments_(std::move(arguments)) {}
    void reaped(int status);

    std::string executablePath_;
    std::vector<std::string> arguments_;
    int pid_ = 0;
    int pidfd_ = -1;
    int outputFd_ = -1;
    mutable std::mutex mutex_;
    std::optional<int> status_;
};

}  // namespace Foundation
