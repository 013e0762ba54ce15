#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ProcessSource;

// The agent monitor's only window on the process table. Stateless
// operations; failures show as absent or empty results. The operations read
// the current process source: the live system by default, a fake table in tests.
class ProcessInspector {
public:
    struct Info {
        std::int32_t pid = 0;
        std::int32_t parentPid = 0;
        std::uint32_t uid = 0;  // effective user id
        std::int64_t startSeconds = 0;  // since 1970
        std::int64_t startMicroseconds = 0;
        std::string name;  // the executable's file name
        bool isZombie = false;
        // A kernel thread runs no program of its own: it never execs.
        bool isKernelThread = false;
        // The start as the kernel counts it, in clock ticks since boot, where
        // it does so (Linux); exact where the seconds above are derived.
        std::optional<std::int64_t> startTicks;

        // Seconds since 1970 as a float.
        double startUnix() const { return static_cast<double>(startSeconds) + static_cast<double>(startMicroseconds) / 1e6; }
        // The start as a point in time (seconds since 2001).
        double startDate() const;
        bool operator==(const Info&) const = default;
    };

    struct Arguments {
        std::vector<std::string> argv;
        std::map<std::string, std::string> environment;
        bool operator==(const Arguments&) const = default;
    };

    static std::vector<std::int32_t> allPids();
    static std::optional<Info> info(std::int32_t pid);
    // The argument vector and the agent-relevant part of the environment:
    // only the variables in `agentEnvironmentKeys` are kept, so that nothing
    // else of an agent's environment (API keys and the like) is held anywhere.
    static std::optional<Arguments> arguments(std::int32_t pid);
    static std::optional<std::string> currentDirectory(std::int32_t pid);
    static std::optional<std::string> executablePath(std::int32_t pid);
    static std::vector<std::string> openFilePaths(std::int32_t pid);
    // The same into `paths`, which holds the last answer for this pid: false,
    // leaving them untouched, when the open files are the ones it holds.
    static bool refreshOpenFilePaths(std::int32_t pid, std::vector<std::string>& paths);
    // Whether the process still runs the program `known` was read from (its
    // name is unchanged), at a fraction of the cost of `info`: false once it
    // exec'd something else or ended, none when that cannot be told cheaply.
    static std::optional<bool> runsSameProgram(std::int32_t pid, const Info& known);
    static bool isAlive(std::int32_t pid, std::optional<std::int64_t> startSeconds);
    // The pid handed out last, when the system tells it: pids are handed out
    // in increasing order (wrapping around), so a pid in the range handed out
    // since an earlier value belongs to a process or thread started since.
    static std::optional<std::int64_t> newestPid();
    // The domain the table's pids belong to, as agents write it beside a pid
    // ("darwin" on a Mac, "linux" here).
    static std::string pidDomain();

    // Where the table's pids are counted: the system's domain, and on Linux
    // the machine id (empty where the machine has none) and this process's
    // pid namespace ("pid:[4026531836]"), none when it cannot be read.
    struct PidHost {
        std::string system;
        std::string machineId;
        std::optional<std::string> pidNamespace;
        bool operator==(const PidHost&) const = default;
    };
    static PidHost pidHost();
    // Whether a pid recorded under `domain` names a process of `host`'s
    // table: "darwin", the bare system name, or "<system>:<machine id>:
    // <pid namespace>" with the host's namespace and, when one is given, its
    // machine id. Another machine's or namespace's pid names none of ours.
    static bool isOwnPidDomain(std::string_view domain, const PidHost& host);
    // "Mon Dec 15 08:13:48 2025" read as UTC, as whole seconds since 1970.
    static std::optional<std::int64_t> parseClaudeProcStart(std::string_view text);

    // Splits an argument area: int32 argc, executable path, NUL padding, argv
    // strings, then environment strings. Keeps the whole environment.
    static std::optional<Arguments> parseProcArgs(std::string_view bytes);

    static const std::vector<std::string_view>& agentEnvironmentKeys();

private:
    // The same split, keeping only the variables named in `keys` when it is given.
    static std::optional<Arguments> parseArgumentArea(std::string_view bytes, const std::vector<std::string_view>* keys);

public:

    // The process source the operations read; returns the previous one.
    static std::shared_ptr<ProcessSource> setSource(std::shared_ptr<ProcessSource> source);
    static std::shared_ptr<ProcessSource> source();
};

// What the inspector needs of the system.
class ProcessSource {
public:
    virtual ~ProcessSource() = default;
    virtual std::vector<std::int32_t> allPids() = 0;
    virtual std::optional<ProcessInspector::Info> info(std::int32_t pid) = 0;
    // The argument area in the layout `ProcessInspector::parseProcArgs` reads.
    virtual std::optional<std::string> argumentArea(std::int32_t pid) = 0;
    virtual std::optional<std::string> currentDirectory(std::int32_t pid) = 0;
    virtual std::optional<std::string> executablePath(std::int32_t pid) = 0;
    virtual std::vector<std::string> openFilePaths(std::int32_t pid) = 0;
    // `openFilePaths` into `paths`, without empty paths; false when they are
    // the ones `paths` holds already (a source that keeps its last answer
    // compares without copying it).
    virtual bool refreshOpenFilePaths(std::int32_t pid, std::vector<std::string>& paths);
    virtual std::optional<bool> runsSameProgram(std::int32_t, const ProcessInspector::Info&) { return std::nullopt; }
    virtual std::optional<std::int64_t> newestPid() { return std::nullopt; }
    // A table given in place of the system stands for the Mac's.
    virtual std::string pidDomain() { return "darwin"; }
    virtual std::string machineId() { return ""; }
    virtual std::optional<std::string> pidNamespace() { return std::nullopt; }
};

// The live process table, read from /proc.
std::shared_ptr<ProcessSource> makeLinuxProcessSource();

// Installs a process source for the lifetime of the object (tests).
class ScopedProcessSource {
public:
    explicit ScopedProcessSource(std::shared_ptr<ProcessSource> source)
        : previous_(ProcessInspector::setSource(std::move(source))) {}
    ~ScopedProcessSource() { ProcessInspector::setSource(previous_); }
    ScopedProcessSource(const ScopedProcessSource&) = delete;
    ScopedProcessSource& operator=(const ScopedProcessSource&) = delete;

private:
    std::shared_ptr<ProcessSource> previous_;
};

// Builds an argument area from parts (used by the live source and the fake table).
std::string buildArgumentArea(std::string_view executable, const std::vector<std::string>& argv,
                              const std::vector<std::string>& environment);
