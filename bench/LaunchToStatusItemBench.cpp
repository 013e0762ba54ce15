// From exec to the status item on screen: the application against the least
// Qt program that puts an item with an icon in a menu-bar strip
// (bench_minimal_status_item), each started afresh on a private X server.
// The moment is when the X server maps the strip (a window along the top of
// the screen, as the status item's is), seen from this process through the
// server's own notification; the CPU time is what the started process used
// until then. Each round launches every program once, which goes first
// turning with the rounds, so a busy machine weighs on all alike; the
// figures are medians, also of each round's own ratio, and the goal is the
// application within 1.25 times the baseline.
//
// The application runs as a returning user's on a temporary simulated Mac
// (onboarding and survey done), quitting cleanly after each round as a
// user's Quit does, so each launch finds what the last one left.
//
//   bench_LaunchToStatusItemBench [--rounds N] [--app PATH] [--vs PATH]
//       --app: another build's Quillmoor executable (inside its bundle)
//       --vs:  a second one, launched in the same rounds (before and after
//              a change, each against the baseline and against each other)

#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/tests/Xvfb.h"
#include "bench/ScratchMac.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string app = QUILLMOOR_BUNDLE_DIR "/Contents/MacOS/Quillmoor";
const std::string baseline = MINIMAL_STATUS_ITEM;

struct Launch {
    double wallMs = -1;  // negative: no strip appeared
    double cpuMs = 0;
};

// The CPU time the process's threads have used so far, to the nanosecond:
// the clock ticks of /proc/PID/stat are 10 ms, a third of a launch.
double processCpuMs(pid_t pid) {
    std::error_code ec;
    double ns = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double onCpu = 0;
        if (in >> onCpu) ns += onCpu;
    }
    return ns / 1e6;
}

// Starts `program` and waits for its strip to be mapped; then quits it.
Launch launchOnce(Display* display, const std::string& program) {
    Launch result;
    while (XPending(display)) {
        XEvent stale;
        XNextEvent(display, &stale);
    }
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const auto t0 = Clock::now();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    const auto giveUp = t0 + std::chrono::seconds(30);
    pollfd x{ConnectionNumber(display), POLLIN, 0};
    while (result.wallMs < 0 && Clock::now() < giveUp) {
        if (!XPending(display)) {
            poll(&x, 1, 50);
            continue;
        }
        XEvent e;
        XNextEvent(display, &e);
        if (e.type != MapNotify) continue;
        XWindowAttributes at{};
        if (!XGetWindowAttributes(display, e.xmap.window, &at)) continue;
        if (at.y != 0 || at.height > 48 || at.width < 200) continue;
        result.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        result.cpuMs = processCpuMs(pid);
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 400 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return result;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    std::string other;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::max(std::atoi(argv[++i]), 1);
        } else if (!std::strcmp(argv[i], "--app") && i + 1 < argc) {
            app = argv[++i];
        } else if (!std::strcmp(argv[i], "--vs") && i + 1 < argc) {
            other = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--app PATH] [--vs PATH]\n", argv[0]);
            return 2;
        }
    }
    struct Program {
        std::string label, path;
        std::vector<double> wall, cpu;
    };
    std::vector<Program> programs{{"Quillmoor", app, {}, {}}};
    if (!other.empty()) {
        programs[0].label = "Quillmoor (--app)";
        programs.push_back({"Quillmoor (--vs)", other, {}, {}});
    }
    programs.push_back({"minimal status item", baseline, {}, {}});
    const std::size_t base = programs.size() - 1;
    const fs::path root = makeScratchMac("quillmoor-launch", R"({"onboardingCompleted": true, "acquisitionSurveyOffered": true})");
    if (root.empty()) return 1;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int rc = 0;
    {
        Xvfb server;
        Display* display = nullptr;
        if (server.start("/usr/bin/Xvfb")) {
            ::setenv("DISPLAY", server.display().c_str(), 1);
            display = XOpenDisplay(server.display().c_str());
        }
        if (!display) {
            std::fprintf(stderr, "no X server\n");
            rc = 1;
        } else {
            XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
            XSync(display, False);
            // A first launch of each, not counted: the application's first
            // run in its folders, and the file caches of all.
            for (const Program& p : programs) launchOnce(display, p.path);
            // Per round, each program's time over the baseline's of the same
            // round: a load that comes and goes moves both sides of it.
            std::vector<std::vector<double>> perRound(base);
            int missed = 0;
            const std::size_t n = programs.size();
            for (int r = 0; r < rounds; ++r) {
                std::vector<double> wall(n, -1);
                // Which program goes first turns with the rounds.
                for (std::size_t k = 0; k < n; ++k) {
                    Program& p = programs[(r + k) % n];
                    const Launch l = launchOnce(display, p.path);
                    wall[(r + k) % n] = l.wallMs;
                    if (l.wallMs < 0) {
                        ++missed;
                        continue;
                    }
                    p.wall.push_back(l.wallMs);
                    p.cpu.push_back(l.cpuMs);
                }
                for (std::size_t i = 0; i < base; ++i)
                    if (wall[i] > 0 && wall[base] > 0) perRound[i].push_back(wall[i] / wall[base]);
            }
            const double baseWall = std::max(median(programs[base].wall), 0.001);
            const double baseCpu = std::max(median(programs[base].cpu), 0.001);
            std::printf("%s\n", app.c_str());
            if (!other.empty()) std::printf("%s\n", other.c_str());
            std::printf("exec to status item, median of %d rounds\n", rounds);
            std::printf("%-22s %10s %10s %10s %10s %12s\n", "", "wall ms", "cpu ms", "wall x", "cpu x", "per round x");
            for (std::size_t i = 0; i < n; ++i) {
                const Program& p = programs[i];
                std::printf("%-22s %10.1f %10.1f", p.label.c_str(), median(p.wall), median(p.cpu));
                if (i != base)
                    std::printf(" %10.2f %10.2f %12.2f", median(p.wall) / baseWall, median(p.cpu) / baseCpu, median(perRound[i]));
                std::printf("\n");
            }
            std::printf("(x: over the minimal status item; goal: within 1.25)\n");
            if (missed) std::printf("launches that showed no strip: %d\n", missed);
            XCloseDisplay(display);
        }
    }
    Launchd::shutDown();
    std::error_code ec;
    fs::remove_all(root, ec);
    return rc;
}
