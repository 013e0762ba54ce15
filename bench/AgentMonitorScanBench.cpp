// Cost of the agent monitor's steady-state scan.
//
//   1. A scan's cost follows what changed, not the size of the files: 20
//      live sessions (10 Claude Code transcripts, 10 Codex rollouts) of 1 MB,
//      then of 200 MB, each gaining a few lines per scan; the ratio of the two
//      scan times is reported (close to 1 is the goal).
//   2. The monitor idle at one scan per second with those 20 sessions, as a
//      share of one core: one scan with nothing new, timed alone, and the
//      running monitor over ten seconds. Both depend on what else the machine
//      runs: every process that starts costs the scan its first reads.
//   3. Scale: idle scans with 1, 10, 100 and 1,000 sessions (half Claude Code,
//      half Codex) beside 2,000 unrelated processes of the user. Reported:
//      the CPU time of one scan, what each session added between two sizes
//      (flat is the goal), and the ratio of a scan to a plain loop making the
//      same system calls on the same files and processes (the reference,
//      below), both timed in the same run, alternately, so that the
//      machine's load weighs on both alike.
//   4. New processes: what one unrelated process costs the scan when it is
//      first seen, at the next scan, and once it has ended. The idle
//      monitor's share depends on how many processes the machine starts:
//      it is about the quiet figure plus that rate times these costs. For
//      the quiet figure, run the benchmark in a process namespace of its
//      own, where the machine's other processes do not show:
//        QUILL_AGENT_BENCH_IDLE=10 unshare --pid --fork --mount-proc build/bench/bench_AgentMonitorScanBench
//
// The agents are real processes (copies of sleep(1) named claude and codex,
// the Codex ones holding their rollout open), so the scan reads the live
// /proc. The large files are sparse: a hole stands for the old part of the
// session, so 200 MB files cost about 1 MB of disk each. Reading the hole
// still costs what reading any 200 MB would, so a reader that looked at the
// whole file would show. Everything lives in a temporary folder that is
// removed at the end.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AgentMonitor/Monitor/AgentMonitor.h"
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS
#endif
#include "AgentMonitor/Process/ProcessInspector.h"

extern char** environ;

namespace {

constexpr int kClaudeSessions = 10;
constexpr int kCodexSessions = 10;
constexpr std::size_t kLiveTail = 1 << 20;  // real lines at the end of every file
std::size_t liveTail = kLiveTail;

std::string isoNow(double offset = 0) {
    const auto now = std::chrono::system_clock::now() + std::chrono::milliseconds(static_cast<long long>(offset * 1000));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(ms % 1000));
    return buf;
}

std::string procStartText(std::int64_t unixSeconds) {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d %d", days[tm.tm_wday], months[tm.tm_mon], tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return buf;
}

std::string claudeLine(int n) {
    return "{\"type\":\"assistant\",\"timestamp\":\"" + isoNow() +
           "\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"id\":\"toolu_" + std::to_string(n) +
           "\",\"name\":\"Bash\",\"input\":{\"command\":\"make test\"}}],\"stop_reason\":\"tool_use\"}}\n"
           "{\"type\":\"user\",\"message\":{\"content\":[{\"tool_use_id\":\"toolu_" + std::to_string(n) +
           "\",\"type\":\"tool_result\",\"content\":\"ok\"}]}}\n";
}

std::string codexLine(const std::string& type, const std::string& payload) {
    return "{\"timestamp\":\"" + isoNow() + "\",\"type\":\"" + type + "\",\"payload\":" + payload + "}\n";
}

std::string codexWork(int n) {
    const std::string id = "call_" + std::to_string(n);
    return codexLine("response_item", "{\"type\":\"function_call\",\"name\":\"exec_command\",\"arguments\":\"{}\",\"call_id\":\"" + id + "\"}") +
           codexLine("response_item", "{\"type\":\"function_call_output\",\"call_id\":\"" + id + "\",\"output\":\"ok\"}");
}

// A file of `size` bytes: `head` at the start, a hole, then about 1 MB of `line(n)` up to the end.
void writeSession(const std::string& path, const std::string& head, std::size_t size, std::string (*line)(int)) {
    std::string tail;
    for (int n = 0; tail.size() < liveTail; ++n) tail += line(n);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (::write(fd, head.data(), head.size()) < 0) {}
    const off_t start = static_cast<off_t>(std::max(size, head.size() + tail.size()) - tail.size());
    // The hole ends a line of its own, as the old part of a session would:
    // the first live line must not read as the end of a 200 MB one.
    if (static_cast<std::size_t>(start) > head.size() && ::pwrite(fd, "\n", 1, start - 1) < 0) {}
    if (::pwrite(fd, tail.data(), tail.size(), start) < 0) {}
    ::close(fd);
}

struct World {
    std::string root;
    std::string home;
    std::optional<std::string> savedSimDir;
    std::vector<pid_t> children;
    std::vector<std::string> transcripts, rollouts;
    std::unique_ptr<AgentMonitor> monitor;
    int appended = 1000000;

    explicit World(std::size_t fileSize, int claudeSessions = kClaudeSessions, int codexSessions = kCodexSessions) {
        std::string pattern = (std::filesystem::temp_directory_path() / "agentmonitor-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        home = root + "/home";
        // The agents and the monitor share a simulated Mac of their own: the
        // applications of tests run beside the benchmark pass over these
        // working agents instead of counting them as the machine's.
        if (const char* previous = std::getenv("QUILLMOOR_SIM_DIR")) savedSimDir = previous;
        std::filesystem::create_directories(root + "/sim");
        ::setenv("QUILLMOOR_SIM_DIR", (root + "/sim").c_str(), 1);
        std::filesystem::create_directories(home + "/.claude/sessions");
        std::filesystem::create_directories(home + "/.claude/projects/-work-app");
        std::filesystem::create_directories(home + "/.codex/sessions/2026/01/01");
        std::ofstream(home + "/.codex/config.toml") << "model = \"x\"\n";
        std::filesystem::create_directories(root + "/bin");
        std::filesystem::copy_file("/bin/sleep", root + "/bin/claude");
        std::filesystem::copy_file("/bin/sleep", root + "/bin/codex");

        for (int i = 0; i < claudeSessions; ++i) {
            const std::string sid = "bench-claude-" + std::to_string(i);
            const std::string transcript = home + "/.claude/projects/-work-app/" + sid + ".jsonl";
            writeSession(transcript, "{\"type\":\"ai-title\",\"aiTitle\":\"Bench " + std::to_string(i) + "\"}\n", fileSize, claudeLine);
            transcripts.push_back(transcript);
            const pid_t pid = spawn(root + "/bin/claude", -1);
            claudePids.push_back(pid);
            registries.push_back(home + "/.claude/sessions/" + std::to_string(pid) + ".json");
            const auto info = ProcessInspector::info(pid);
            const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch()).count();
            std::ofstream(home + "/.claude/sessions/" + std::to_string(pid) + ".json")
                << "{\"pid\":" << pid << ",\"sessionId\":\"" << sid << "\",\"status\":\"busy\",\"statusUpdatedAt\":" << nowMs
                << ",\"procStart\":\"" << procStartText(info ? info->startSeconds : 0)
                << "\",\"version\":\"2.1.3\",\"cwd\":\"/work/app\",\"entrypoint\":\"cli\"}";
        }
        for (int i = 0; i < codexSessions; ++i) {
            char uuid[64];
            std::snprintf(uuid, sizeof uuid, "0199a1b2-c3d4-7e5f-8a9b-%012d", i);
            const std::string path = home + "/.codex/sessions/2026/01/01/rollout-2026-01-01T00-00-00-" + uuid + ".jsonl";
            const std::string head =
                codexLine("session_meta", "{\"id\":\"" + std::string(uuid) + "\",\"originator\":\"codex_cli_rs\",\"cwd\":\"/work/app\",\"cli_version\":\"0.63.0\"}");
            writeSession(path, head, fileSize, +[](int n) {
                return n == 0 ? codexLine("event_msg", "{\"type\":\"task_started\",\"turn_id\":\"t1\"}") : codexWork(n);
            });
            rollouts.push_back(path);
            codexPids.push_back(spawn(root + "/bin/codex", ::open(path.c_str(), O_RDONLY)));
        }

        AgentMonitor::Configuration c;
        c.homeDirectory = home;
        monitor = std::make_unique<AgentMonitor>(c);
    }

    // Starts `program 100000` (named claude or codex); `openFd` stays open in the child.
    pid_t spawn(const std::string& program, int openFd) {
        std::string name = program.substr(program.rfind('/') + 1);
        std::string seconds = "100000";
        char* argv[] = {name.data(), seconds.data(), nullptr};
        pid_t pid = 0;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0) children.push_back(pid);
        if (openFd >= 0) ::close(openFd);  // inherited by the child (no close-on-exec)
        // Wait until the child runs the new image.
        for (int i = 0; i < 200; ++i) {
            auto exe = ProcessInspector::executablePath(pid);
            if (exe && exe->ends_with("/" + name)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pid;
    }

    void appendFewLines() {
        for (const auto& t : transcripts) std::ofstream(t, std::ios::app) << claudeLine(++appended);
        for (const auto& r : rollouts) std::ofstream(r, std::ios::app) << codexWork(++appended);
    }

    std::vector<std::string> registries;  // the Claude sessions' registry files
    std::vector<pid_t> claudePids, codexPids;

    ~World() {
        monitor.reset();
        for (pid_t pid : children) ::kill(pid, SIGTERM);
        for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        if (savedSimDir) ::setenv("QUILLMOOR_SIM_DIR", savedSimDir->c_str(), 1);
        else ::unsetenv("QUILLMOOR_SIM_DIR");
    }
};

std::map<std::string, double> scanSeconds;

void scanBench(benchmark::State& state) {
    const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
    World world(megabytes << 20);
    for (int i = 0; i < 3; ++i) world.monitor->scanNow();  // first sight of every file is not steady state
    const auto published = world.monitor->snapshot().size();
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        world.appendFewLines();
        state.ResumeTiming();
        // CPU time: what a loaded machine adds in waiting would swamp the comparison.
        timespec a{}, b{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
        benchmark::DoNotOptimize(world.monitor->scanNow());
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
        times.push_back(static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9);
    }
    state.counters["threads"] = static_cast<double>(published);
    // The median: a shared machine's load spikes would swing a mean.
    std::sort(times.begin(), times.end());
    scanSeconds[std::to_string(megabytes) + "MB"] = times.empty() ? 0 : times[times.size() / 2];
}
BENCHMARK(scanBench)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(40);

double idleScanSeconds = 0;

// A scan with nothing new: 20 live sessions, no appended lines. At one scan a
// second its CPU time is the monitor's idle share of one core.
void idleScanBench(benchmark::State& state) {
    World world(1 << 20);
    for (int i = 0; i < 3; ++i) world.monitor->scanNow();
    std::vector<double> times;
    for (auto _ : state) {
        timespec a{}, b{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
        benchmark::DoNotOptimize(world.monitor->scanNow());
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
        times.push_back(static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9);
    }
    std::sort(times.begin(), times.end());
    idleScanSeconds = times.empty() ? 0 : times[times.size() / 2];
}
BENCHMARK(idleScanBench)->Unit(benchmark::kMillisecond)->Iterations(200);

double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The monitor started as the application starts it, idle for a while.
void idleMonitor(double seconds) {
    World world(1 << 20);
    auto deliveries = Dispatch::Queue::serial("bench.deliveries");
    world.monitor->start(deliveries, [](const std::vector<AgentThread>&) {});
    // First sights and the first title and usage reads (QUILL_AGENT_BENCH_WARMUP seconds, for a slow profiler).
    const char* warmup = std::getenv("QUILL_AGENT_BENCH_WARMUP");
    std::this_thread::sleep_for(std::chrono::duration<double>(warmup ? std::max(3.0, std::atof(warmup)) : 3.0));
    CALLGRIND_ZERO_STATS;  // under callgrind, count only the measured seconds
    const double cpu0 = processCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    const auto pid0 = ProcessInspector::newestPid();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = processCpuSeconds() - cpu0;
    CALLGRIND_DUMP_STATS;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const auto pid1 = ProcessInspector::newestPid();
    // Every process started meanwhile is read whole once: on a busy machine they cost more than the sessions.
    const long long started = pid0 && pid1 && *pid1 >= *pid0 ? *pid1 - *pid0 : -1;
    std::printf("idle monitor: %zu threads, %.2f ms CPU per second = %.3f%% of one core (goal: at most 0.15%%), "
                "%.0f processes and threads started per second on the machine meanwhile\n",
                world.monitor->snapshot().size(), cpu / wall * 1000, cpu / wall * 100,
                started >= 0 ? static_cast<double>(started) / wall : -1.0);
}


// Starts copies of `program` (a copy of sleep named worker) and waits until
// each runs its own image.
std::vector<pid_t> startWorkers(const std::string& program, int count) {
    std::vector<pid_t> pids;
    std::string name = "worker", seconds = "100000";
    char* argv[] = {name.data(), seconds.data(), nullptr};
    for (int i = 0; i < count; ++i) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0) pids.push_back(pid);
    }
    for (const pid_t pid : pids)
        for (int i = 0; i < 2000; ++i) {
            auto exe = ProcessInspector::executablePath(pid);
            if (exe && exe->ends_with("/worker")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    return pids;
}

// Unrelated processes of the user: copies of sleep named worker.
struct Crowd {
    std::string root;
    std::vector<pid_t> pids;
    explicit Crowd(int count) {
        std::string pattern = (std::filesystem::temp_directory_path() / "agentmonitor-crowd-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        std::filesystem::copy_file("/bin/sleep", root + "/worker");
        pids = startWorkers(root + "/worker", count);
    }
    ~Crowd() {
        for (pid_t pid : pids) ::kill(pid, SIGTERM);
        for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The reference: the system calls of an idle scan, in a plain loop over the
// same processes and files (counted against the scan with strace -c):
// - the newest pid from /proc/loadavg, and /proc listed whole every tenth time;
// - per process of the user, one read of a kept name file, for as many as
//   the scanner keeps, and the stat file of one in sixty opened and read (the
//   scanner's periodic re-read of unrelated processes);
// - per agent, a status and a read of its kept stat file; per Codex agent a
//   read of its kept I/O counters, and its open files listed every tenth time;
// - the registry folder listed; per Claude session a status of its registry
//   file, its transcript and its subagent folder; per Codex rollout a status.
// The descriptors are opened once, as the scanner keeps them. What the
// machine's other processes add (each new one is read whole) falls on the
// scan alone.
struct Reference {
    std::vector<int> names, stats, counters;
    std::vector<pid_t> crowd, codex;
    std::vector<std::string> paths;  // given a status each
    std::string registryFolder;
    mutable std::size_t runs = 0;

    Reference(const World& world, const Crowd& others, std::size_t keptNames)
        : crowd(others.pids), codex(world.codexPids) {
        auto open = [](pid_t pid, const char* file) {
            return ::open(("/proc/" + std::to_string(pid) + "/" + file).c_str(), O_RDONLY | O_CLOEXEC);
        };
        for (pid_t pid : crowd)
            if (names.size() < keptNames) names.push_back(open(pid, "comm"));
        for (pid_t pid : world.claudePids) stats.push_back(open(pid, "stat"));
        for (pid_t pid : world.codexPids) {
            stats.push_back(open(pid, "stat"));
            counters.push_back(open(pid, "io"));
        }
        registryFolder = world.home + "/.claude/sessions";
        for (std::size_t i = 0; i < world.registries.size(); ++i) {
            paths.push_back(world.registries[i]);
            paths.push_back(world.transcripts[i]);
            const std::string transcript = world.transcripts[i];
            paths.push_back(transcript.substr(0, transcript.size() - 6) + "/subagents");
        }
        for (const auto& r : world.rollouts) paths.push_back(r);
    }
    ~Reference() {
        for (auto* fds : {&names, &stats, &counters})
            for (int fd : *fds) ::close(fd);
    }
    static void list(const char* folder) {
        if (DIR* dir = ::opendir(folder)) {
            while (const dirent* entry = ::readdir(dir)) benchmark::DoNotOptimize(entry);
            ::closedir(dir);
        }
    }
    void run() const {
        char buffer[1024];
        struct stat st {};
        const int load = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::read(load, buffer, 128));
        ::close(load);
        if (runs++ % 10 == 0) list("/proc");
        for (int fd : names) benchmark::DoNotOptimize(::pread(fd, buffer, 64, 0));
        for (std::size_t i = runs % 60; i < crowd.size(); i += 60) {
            const int fd = ::open(("/proc/" + std::to_string(crowd[i]) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
            ::fstat(fd, &st);
            benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
            ::close(fd);
        }
        for (int fd : stats) {
            ::fstat(fd, &st);
            benchmark::DoNotOptimize(::pread(fd, buffer, sizeof buffer, 0));
        }
        for (int fd : counters) benchmark::DoNotOptimize(::pread(fd, buffer, 512, 0));
        // The open files of one Codex agent in ten listed afresh, as the scanner does every tenth round.
        for (std::size_t i = runs % 10; i < codex.size(); i += 10) {
            const std::string folder = "/proc/" + std::to_string(codex[i]) + "/fd";
            DIR* dir = ::opendir(folder.c_str());
            if (!dir) continue;
            while (const dirent* entry = ::readdir(dir)) {
                char target[4096];
                benchmark::DoNotOptimize(::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target));
            }
            ::closedir(dir);
        }
        list(registryFolder.c_str());
        for (const auto& path : paths) benchmark::DoNotOptimize(::stat(path.c_str(), &st));
    }
};

// QUILL_AGENT_BENCH_IDLE=seconds runs only the idle monitor, for that long;
// QUILL_AGENT_BENCH_SPACED=1 only the idle scans called directly;
// QUILL_AGENT_BENCH_NEW=1 only the cost of new processes;
// QUILL_AGENT_BENCH_SCALE="10,1000" runs only the scale part, for those sizes
// (to profile it); QUILL_AGENT_BENCH_ROUNDS sets its rounds.
std::vector<int> scaleSizes() {
    std::vector<int> sizes;
    if (const char* only = std::getenv("QUILL_AGENT_BENCH_SCALE"))
        for (const char* at = only; *at;) {
            char* end = nullptr;
            const long n = std::strtol(at, &end, 10);
            if (end == at) break;
            if (n > 0) sizes.push_back(static_cast<int>(n));
            at = *end ? end + 1 : end;
        }
    return sizes.empty() ? std::vector<int>{1, 10, 100, 1000} : sizes;
}

void scaleRun() {
    constexpr int kUnrelated = 2000;
    const int kRounds = std::getenv("QUILL_AGENT_BENCH_ROUNDS") ? std::atoi(std::getenv("QUILL_AGENT_BENCH_ROUNDS")) : 25;
    Crowd crowd(kUnrelated);
    // Processes younger than the scanner's young age are read whole on every scan: let them age first.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    liveTail = 16 << 10;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // As the scanner keeps them: name files get a quarter of a quarter of the limit.
    const std::size_t keptNames = static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, 4 * 16384)) / 16;
    std::map<int, std::pair<double, double>> figures;  // sessions: (scan, reference), medians
    for (int sessions : scaleSizes()) {
        World world(liveTail, (sessions + 1) / 2, sessions / 2);
        for (int i = 0; i < 12; ++i) world.monitor->scanNow();  // first sights and kept files settle
        Reference reference(world, crowd, keptNames);
        std::vector<double> scans, references;
        CALLGRIND_ZERO_STATS;  // under callgrind, the rounds of each size are dumped on their own
        for (int round = 0; round < kRounds; ++round) {
            double t0 = cpuSeconds();
            benchmark::DoNotOptimize(world.monitor->scanNow());
            scans.push_back(cpuSeconds() - t0);
            t0 = cpuSeconds();
            reference.run();
            references.push_back(cpuSeconds() - t0);
        }
        CALLGRIND_DUMP_STATS;
        std::sort(scans.begin(), scans.end());
        std::sort(references.begin(), references.end());
        figures[sessions] = {scans[scans.size() / 2], references[references.size() / 2]};
        std::printf("scale: %4d sessions + %d other processes: scan %.3f ms, reference loop %.3f ms, ratio %.2f (goal: at most 1.2), %zu threads\n",
                    sessions, kUnrelated, figures[sessions].first * 1000, figures[sessions].second * 1000,
                    figures[sessions].first / figures[sessions].second, world.monitor->snapshot().size());
    }
    if (!figures.count(10) || !figures.count(100) || !figures.count(1000)) return;
    const double low = (figures[100].first - figures[10].first) / 90;
    const double high = (figures[1000].first - figures[100].first) / 900;
    std::printf("scale: each added session costs %.1f us from 10 to 100 and %.1f us from 100 to 1000: ratio %.2f (goal: at most 1.5)\n",
                low * 1e6, high * 1e6, high / low);
}

// The same idle scans called directly, without the timer: back to back, then
// one a second. What the second adds over the first is what the time between
// scans brings (processes started meanwhile, caches gone cold), not the timer.
void spacedScans() {
    World world(1 << 20);
    for (int i = 0; i < 3; ++i) world.monitor->scanNow();
    for (const double pause : {0.0, 1.0}) {
        const int n = pause > 0 ? 10 : 200;
        rusage u0{}, u1{};
        ::getrusage(RUSAGE_SELF, &u0);
        const auto pid0 = ProcessInspector::newestPid();
        CALLGRIND_ZERO_STATS;  // under callgrind, each series is dumped on its own
        for (int i = 0; i < n; ++i) {
            if (pause > 0) std::this_thread::sleep_for(std::chrono::duration<double>(pause));
            world.monitor->scanNow();
        }
        CALLGRIND_DUMP_STATS;
        ::getrusage(RUSAGE_SELF, &u1);
        const auto pid1 = ProcessInspector::newestPid();
        auto us = [](timeval a, timeval b) {
            return static_cast<double>(b.tv_sec - a.tv_sec) * 1e6 + static_cast<double>(b.tv_usec - a.tv_usec);
        };
        std::printf("idle scans %s: %.3f ms user + %.3f ms system per scan, %.1f pids handed out per scan\n",
                    pause > 0 ? "one a second " : "back to back", us(u0.ru_utime, u1.ru_utime) / n / 1000,
                    us(u0.ru_stime, u1.ru_stime) / n / 1000,
                    pid0 && pid1 ? static_cast<double>(*pid1 - *pid0) / n : -1.0);
    }
}

// What one process the machine starts costs the monitor: scans after a batch
// of unrelated processes of the user started (first sight: each is read
// whole), the scan after that (the cheap name check starts), and the scan
// after they ended, each against an idle scan taken just before it. With the
// idle monitor's own figure this composes its cost at any process-start rate:
// idle share + rate × (first sight + ended + seconds lived × later scans).
void newProcesses() {
    constexpr int kBatch = 100;
    const int rounds = std::getenv("QUILL_AGENT_BENCH_ROUNDS") ? std::atoi(std::getenv("QUILL_AGENT_BENCH_ROUNDS")) : 15;
    World world(1 << 20);
    for (int i = 0; i < 3; ++i) world.monitor->scanNow();
    std::string pattern = (std::filesystem::temp_directory_path() / "agentmonitor-new-XXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    const std::string program = folder + "/worker";
    std::filesystem::copy_file("/bin/sleep", program);
    auto timedScan = [&world] {
        const double t0 = cpuSeconds();
        world.monitor->scanNow();
        return cpuSeconds() - t0;
    };
    // (idle, first sight, second sight, ended) per round, in seconds.
    std::vector<double> first, second, ended;
    for (int round = 0; round < rounds; ++round) {
        std::vector<pid_t> pids = startWorkers(program, kBatch);
        // Under callgrind each stretch is dumped on its own: first sights, second sights, ended.
        CALLGRIND_ZERO_STATS;
        const double a = timedScan();
        CALLGRIND_DUMP_STATS;
        const double idle1 = timedScan();
        CALLGRIND_ZERO_STATS;
        const double b = timedScan();
        CALLGRIND_DUMP_STATS;
        const double idle2 = timedScan();
        for (const pid_t pid : pids) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids) ::waitpid(pid, nullptr, 0);
        CALLGRIND_ZERO_STATS;
        const double c = timedScan();
        CALLGRIND_DUMP_STATS;
        // The scan after the idle one is idle again: the idle scans bracket the measured ones.
        first.push_back((a - idle1) / kBatch);
        second.push_back((b - idle2) / kBatch);
        ended.push_back((c - timedScan()) / kBatch);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    std::printf("new processes (batches of %d): each costs %.1f us at first sight, %.1f us at the next scan, %.1f us "
                "when it has ended (CPU beyond an idle scan, medians of %d rounds)\n",
                kBatch, median(first) * 1e6, median(second) * 1e6, median(ended) * 1e6, rounds);
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* idle = std::getenv("QUILL_AGENT_BENCH_IDLE")) {
        idleMonitor(std::max(1.0, std::atof(idle)));
        return 0;
    }
    if (std::getenv("QUILL_AGENT_BENCH_SPACED")) {
        spacedScans();
        return 0;
    }
    if (std::getenv("QUILL_AGENT_BENCH_SCALE")) {
        scaleRun();
        return 0;
    }
    if (std::getenv("QUILL_AGENT_BENCH_NEW")) {
        newProcesses();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (scanSeconds.count("1MB") && scanSeconds.count("200MB") && scanSeconds["1MB"] > 0)
        std::printf("steady-state scan (median CPU): %.3f ms with 1 MB files, %.3f ms with 200 MB files: ratio %.2f (goal: at most 1.2)\n",
                    scanSeconds["1MB"] * 1000, scanSeconds["200MB"] * 1000, scanSeconds["200MB"] / scanSeconds["1MB"]);
    std::printf("idle scan (median CPU): %.3f ms = %.3f%% of one core at one scan per second (goal: at most 0.15%%)\n",
                idleScanSeconds * 1000, idleScanSeconds * 100);
    idleMonitor(10);
    spacedScans();
    newProcesses();
    scaleRun();
    benchmark::Shutdown();
    return 0;
}
