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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "AgentMonitor/Monitor/AgentMonitor.h"
#include "AgentMonitor/Process/ProcessInspector.h"

extern char** environ;

namespace {

constexpr int kClaudeSessions = 10;
constexpr int kCodexSessions = 10;
constexpr std::size_t kLiveTail = 1 << 20;  // real lines at the end of every file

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
    for (int n = 0; tail.size() < kLiveTail; ++n) tail += line(n);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (::write(fd, head.data(), head.size()) < 0) {}
    const off_t start = static_cast<off_t>(std::max(size, head.size() + tail.size()) - tail.size());
    if (::pwrite(fd, tail.data(), tail.size(), start) < 0) {}
    ::close(fd);
}

struct World {
    std::string root;
    std::string home;
    std::vector<pid_t> children;
    std::vector<std::string> transcripts, rollouts;
    std::unique_ptr<AgentMonitor> monitor;
    int appended = 1000000;

    explicit World(std::size_t fileSize) {
        std::string pattern = (std::filesystem::temp_directory_path() / "agentmonitor-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        home = root + "/home";
        std::filesystem::create_directories(home + "/.claude/sessions");
        std::filesystem::create_directories(home + "/.claude/projects/-work-app");
        std::filesystem::create_directories(home + "/.codex/sessions/2026/01/01");
        std::ofstream(home + "/.codex/config.toml") << "model = \"x\"\n";
        std::filesystem::create_directories(root + "/bin");
        std::filesystem::copy_file("/bin/sleep", root + "/bin/claude");
        std::filesystem::copy_file("/bin/sleep", root + "/bin/codex");

        for (int i = 0; i < kClaudeSessions; ++i) {
            const std::string sid = "bench-claude-" + std::to_string(i);
            const std::string transcript = home + "/.claude/projects/-work-app/" + sid + ".jsonl";
            writeSession(transcript, "{\"type\":\"ai-title\",\"aiTitle\":\"Bench " + std::to_string(i) + "\"}\n", fileSize, claudeLine);
            transcripts.push_back(transcript);
            const pid_t pid = spawn(root + "/bin/claude", -1);
            const auto info = ProcessInspector::info(pid);
            const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch()).count();
            std::ofstream(home + "/.claude/sessions/" + std::to_string(pid) + ".json")
                << "{\"pid\":" << pid << ",\"sessionId\":\"" << sid << "\",\"status\":\"busy\",\"statusUpdatedAt\":" << nowMs
                << ",\"procStart\":\"" << procStartText(info ? info->startSeconds : 0)
                << "\",\"version\":\"2.1.3\",\"cwd\":\"/work/app\",\"entrypoint\":\"cli\"}";
        }
        for (int i = 0; i < kCodexSessions; ++i) {
            char uuid[64];
            std::snprintf(uuid, sizeof uuid, "0199a1b2-c3d4-7e5f-8a9b-%012d", i);
            const std::string path = home + "/.codex/sessions/2026/01/01/rollout-2026-01-01T00-00-00-" + uuid + ".jsonl";
            const std::string head =
                codexLine("session_meta", "{\"id\":\"" + std::string(uuid) + "\",\"originator\":\"codex_cli_rs\",\"cwd\":\"/work/app\",\"cli_version\":\"0.63.0\"}");
            writeSession(path, head, fileSize, +[](int n) {
                return n == 0 ? codexLine("event_msg", "{\"type\":\"task_started\",\"turn_id\":\"t1\"}") : codexWork(n);
            });
            rollouts.push_back(path);
            spawn(root + "/bin/codex", ::open(path.c_str(), O_RDONLY));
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

    ~World() {
        monitor.reset();
        for (pid_t pid : children) ::kill(pid, SIGTERM);
        for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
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
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(world.monitor->scanNow());
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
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
    std::this_thread::sleep_for(std::chrono::seconds(3));  // first sights and the first title and usage reads
    const double cpu0 = processCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = processCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    std::printf("idle monitor: %zu threads, %.2f ms CPU per second = %.3f%% of one core (goal: at most 0.15%%)\n",
                world.monitor->snapshot().size(), cpu / wall * 1000, cpu / wall * 100);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (scanSeconds.count("1MB") && scanSeconds.count("200MB") && scanSeconds["1MB"] > 0)
        std::printf("steady-state scan (median): %.3f ms with 1 MB files, %.3f ms with 200 MB files: ratio %.2f (goal: close to 1)\n",
                    scanSeconds["1MB"] * 1000, scanSeconds["200MB"] * 1000, scanSeconds["200MB"] / scanSeconds["1MB"]);
    std::printf("idle scan (median CPU): %.3f ms = %.3f%% of one core at one scan per second (goal: at most 0.15%%)\n",
                idleScanSeconds * 1000, idleScanSeconds * 100);
    idleMonitor(10);
    benchmark::Shutdown();
    return 0;
}
