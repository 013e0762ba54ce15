#pragma once

// A child process started from one of the simulated Mac's system tools, the
// way the foundation's task class starts one: an executable at a logical
// path, the arguments as they are (no shell, no PATH look-up, an empty
// environment), standard input the null device, standard output the null
// device or a pipe, standard error the null device or merged into that pipe;
// a termination handler that receives the exit status.
//
//   auto p = Foundation::Process::make("/usr/bin/shortcuts", {"run", name});
//   p->terminationHandler = [](int status) { ... };   // on a thread of its own
//   if (auto error = p->launch()) { ... }
//
// The status is the exit code, or the signal's number for a child ended by
// a signal. Signals go through a process descriptor opened at launch, so
// they can never reach another process that took over the number after the
// child was reaped. Every launched child is reaped by a thread of its own,
// also when nobody waits for it.
//
// `runTool` below is the one way to run a tool to its end: output drained
// with a cap, a deadline with termination and a kill, and one result.

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

    // Standard output into a pipe that `readStandardOutput…` reads.
    bool pipesStandardOutput = false;
    // With `pipesStandardOutput`: standard error into the same pipe.
    bool mergesStandardError = false;
    // The child gets this process's environment instead of an empty one
    // (a tool that starts programs of its own, as launchctl does, passes it on).
    bool inheritsEnvironment = false;
    // Set before launch: called with the status once the child is reaped, on
    // the reaping thread.
    std::function<void(int status)> terminationHandler;

    // Nothing when the child started; else why not ("The file “shortcuts” doesn’t exist.").
    [[nodiscard]] std::optional<std::string> launch();

    // Blocks until the pipe's writer side closes.
    std::string readStandardOutputToEnd();
    // Hands each chunk read from the pipe to `consume` until the pipe closes
    // or `consume` answers false; the pipe is closed then. Blocks meanwhile.
    void readStandardOutput(const std::function<bool(std::string_view chunk)>& consume);

    // Blocks until the child exited; its status.
    [[nodiscard]] int waitUntilExit();
    // Waits at most `seconds` of awake time; whether the child has ended.
    bool waitUntilExit(double seconds);

    bool isRunning() const;
    std::optional<int> terminationStatus() const;
    // Whether the child was ended by a signal (its status is then the signal's number).
    bool endedBySignal() const;
    int processIdentifier() const { return pid_; }

    // SIGTERM to the child while it has not been reaped; nothing afterwards.
    void terminate();
    // SIGTERM now and, when the child is still running `killAfter` seconds
    // of awake time later, SIGKILL (from a thread of its own).
    void terminate(double killAfter);
    // SIGKILL, the same way.
    void kill();

private:
    struct State;
    Process(std::string executablePath, std::vector<std::string> arguments);

    std::string executablePath_;
    std::vector<std::string> arguments_;
    int pid_ = 0;
    int outputFd_ = -1;
    std::shared_ptr<State> state_;
};

// ------------------------------------------------------------ runTool

struct ToolRunOptions {
    // Awake seconds the tool may run before it is asked to terminate; none: no limit.
    std::optional<double> timeout;
    // After that request: how long until a tool still running is killed.
    double killGrace = 1.0;
    // Whether the run, after the request, waits for the tool's end (at most
    // `killGrace`, then it kills it). Without, the run gives up at the
    // deadline at once and the kill follows in the background.
    bool waitsAfterTimeout = true;
    // After the tool's end: how long its output may take to close (a child
    // of the tool may hold the pipe open). The run never waits longer.
    double outputGrace = 1.0;
    bool mergesStandardError = false;
    // See Process::inheritsEnvironment.
    bool inheritsEnvironment = false;
    // Output kept; more than this is an overflow.
    std::size_t outputLimit = std::numeric_limits<std::size_t>::max();
    enum class Overflow {
        keepHead,  // the rest is drained and dropped; the tool runs on
        kill,      // the tool is killed at once and reading stops
    };
    Overflow overflow = Overflow::keepHead;
};

struct ToolRun {
    // Set when the tool never started ("The file “tmutil” doesn’t exist.").
    std::optional<std::string> launchError;
    std::optional<int> exitStatus;  // it exited with this code
    std::optional<int> signal;      // it was ended by this signal
    // Standard output (with standard error when merged), at most the limit.
    std::string output;
    bool timedOut = false;        // still running at the deadline: asked to terminate
    bool killed = false;          // the run sent SIGKILL (termination ignored, or an overflow)
    bool overflowed = false;      // printed more than the limit
    bool outputComplete = false;  // the pipe closed within the output grace

    // The exit code or the signal's number; none while it has not ended.
    std::optional<int> terminationStatus() const;
};

// Runs the tool at the logical path (the simulated Mac's own executable for
// it) with exactly these arguments and blocks until it ended and its output
// closed, or the options say to stop waiting. Output is drained on another
// thread, so a tool that prints much never blocks on a full pipe.
ToolRun runTool(const std::string& logicalPath, const std::vector<std::string>& arguments, const ToolRunOptions& options = {});

}  // namespace Foundation
