// From exec to the status item on screen: the application against the least
// Qt program that puts an item with an icon in a menu-bar strip
// (bench_minimal_status_item), each started afresh on a private X server.
// The moment is when the X server maps the strip (a window along the top of
// the screen, as the status item's is), seen from this process through the
// server's own notification; the CPU time is what the started process used
// until then. The rounds alternate the two programs (and which goes first)
// so a busy machine weighs on both alike; the figures are medians and the
// goal is the application within 1.25 times the baseline.
//
// The application runs as a returning user's on a temporary simulated Mac
// (onboarding and survey done), quitting cleanly after each round as a
// user's Quit does, so each launch finds what the last one left.
//
//   bench_LaunchToStatusItemBench [--rounds N] [--app PATH]
//       PATH: another build's Quillmoor executable (inside its bundle)

#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/tests/ProcessCpu.h"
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
        result.cpuMs = 1000 * processCpuSeconds(pid);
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
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::max(std::atoi(argv[++i]), 1);
        } else if (!std::strcmp(argv[i], "--app") && i + 1 < argc) {
            app = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--app PATH]\n", argv[0]);
            return 2;
        }
    }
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
            // run in its folders, and the file caches of both.
            launchOnce(display, baseline);
            launchOnce(display, app);
            std::vector<double> appWall, appCpu, baseWall, baseCpu;
            int missed = 0;
            for (int r = 0; r < rounds; ++r) {
                for (int k = 0; k < 2; ++k) {
                    const bool ofApp = (r + k) % 2 == 0;
                    const Launch l = launchOnce(display, ofApp ? app : baseline);
                    if (l.wallMs < 0) {
                        ++missed;
                        continue;
                    }
                    (ofApp ? appWall : baseWall).push_back(l.wallMs);
                    (ofApp ? appCpu : baseCpu).push_back(l.cpuMs);
                }
            }
            std::printf("%s\nexec to status item, median of %d rounds\n", app.c_str(), rounds);
            std::printf("%-22s %10s %10s\n", "", "wall ms", "cpu ms");
            std::printf("%-22s %10.1f %10.1f\n", "Quillmoor", median(appWall), median(appCpu));
            std::printf("%-22s %10.1f %10.1f\n", "minimal status item", median(baseWall), median(baseCpu));
            std::printf("%-22s %10.2f %10.2f   (goal: within 1.25)\n", "ratio", median(appWall) / std::max(median(baseWall), 0.001),
                        median(appCpu) / std::max(median(baseCpu), 0.001));
            if (missed) std::printf("launches that showed no strip: %d\n", missed);
            XCloseDisplay(display);
        }
    }
    Launchd::shutDown();
    std::error_code ec;
    fs::remove_all(root, ec);
    return rc;
}
