// How long the running application takes to answer a Shortcuts status
// request while the simulated Mac is driven hard, against the rate of the
// machine's events: fifteen shells cycling every kind of command the Mac
// takes (the lid, the charger, the battery's charge, time passing and the
// clock, sleeps and wakes, Wi-Fi joins and power, a drive's mounts, a drive
// plugged and pulled, an application's launches, a display plugged and
// pulled, the displays' sleep, Bluetooth's power, a remote login, Low Power
// Mode), each paced to a share of the target rate, or as fast as they go
// ("max"). The application is armed, with the thirteen modules on that
// follow these and need nothing the simulated Mac cannot give: the four
// that arm on Wi-Fi, a drive and an application or eject at sleep, Fan
// Boost, Bluetooth Off While Closed, Awake While Connected, Low Power While
// Closed, Lid-Close Sound, Quiet Close, Stay Off When Opened, Battery Budget
// and Always On at Home. Their switches are written from the catalog the
// application runs with and read back from the stored settings once it is up
// and again after the storms: the run fails when one is not on.
//
// The floor is the median answer of the armed application with nothing
// driving the Mac, asked before the storms: the asking program's own start
// and the round trip, which no storm can take away. For each rate: the
// commands and the machine's messages per second that came of it, the
// answers' median and longest wait (the asking program's own start included,
// as a user running it waits), each also as a ratio to the floor, the share
// of answers over one second, and, once the storm stops, how long until the
// application is idle again (under 10 % of a core over a quarter second) and
// how long the next answer takes, each row with the machine's load (the
// one-minute average) beside it. Last, the kinds of call the application
// and what it started made on the Mac, as a sign of what the modules did.
//
//   bench_StormAnswerBench [--seconds S] [--rates 0,110,350,max] [--app PATH]
//       PATH: another build's Quillmoor executable (inside its bundle), to
//       compare builds on the same machine in the same run

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Sim/Machine.h"
#include "Platform/tests/ProcessCpu.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "bench/ScratchMac.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string app = QUILLMOOR_BUNDLE_DIR "/Contents/MacOS/Quillmoor";
const std::string sim = QUILLMOOR_BINARY_DIR "/bin/quillmoor-sim";

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

pid_t start(const std::vector<std::string>& args, bool quiet = true) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 || pid <= 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int run(const std::vector<std::string>& args) {
    const pid_t pid = start(args);
    if (pid <= 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The wait for one status answer, in seconds; negative when it failed.
double askStatus() {
    const auto t0 = Clock::now();
    const int code = run({app, "--run-shortcut", "status"});
    return code == 0 ? since(t0) : -since(t0);
}

size_t lines(const fs::path& file) {
    std::ifstream in(file);
    return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

struct Row {
    std::string rate;
    double commandsPerSecond = 0, eventsPerSecond = 0;
    double median = 0, longest = 0;
    int failed = 0;
    double overSecond = 0;  // share of the answers that took over a second
    double idleAfter = 0, answerAfter = 0;
};

Row storm(pid_t pid, const fs::path& simDir, double rate, const std::string& label, double seconds) {
    static const std::vector<std::pair<std::string, std::string>> shells = {
        {"lid close", "lid open"},
        {"power battery", "power ac"},
        {"battery 55", "battery 80"},
        {"pass 5", "clock jump 30"},
        {"sleep", "wake"},
        {"wifi join Home", "wifi leave"},
        {"wifi off", "wifi on"},
        {"drive mount Backup", "drive unmount Backup"},
        {"drive plug Storm --no-uuid", "drive unplug Storm"},
        {"app launch Editor", "app quit Editor"},
        {"display add external --id 9", "display remove 9"},
        {"display sleep", "display wake"},
        {"bluetooth off", "bluetooth on"},
        {"remote open ssh --from storm.local", "remote close all"},
        {"low-power on", "low-power off"}};
    std::atomic<bool> stop{false};
    std::atomic<long> commands{0};
    std::vector<std::thread> threads;
    for (const auto& pair : shells) {
        threads.emplace_back([&, first = pair.first, second = pair.second] {
            const auto split = [](const std::string& text) {
                std::vector<std::string> words{sim};
                std::istringstream in(text);
                for (std::string w; in >> w;) words.push_back(w);
                return words;
            };
            const auto a = split(first), b = split(second);
            // Each shell its share of the rate; none at rate 0.
            const auto period = rate > 0 ? std::chrono::duration<double>(double(shells.size()) / rate) : std::chrono::duration<double>(0);
            auto next = Clock::now();
            for (bool odd = false; !stop; odd = !odd) {
                if (rate == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    continue;
                }
                run(odd ? b : a);
                ++commands;
                if (rate > 0) {
                    next += std::chrono::duration_cast<Clock::duration>(period);
                    if (next > Clock::now()) std::this_thread::sleep_until(next);
                    else next = Clock::now();
                }
            }
        });
    }
    const size_t events0 = lines(simDir / "events.log");
    const auto t0 = Clock::now();
    std::vector<double> waits;
    Row row;
    row.rate = label;
    while (since(t0) < seconds) {
        const double w = askStatus();
        if (w < 0) ++row.failed;
        waits.push_back(std::abs(w));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double elapsed = since(t0);
    stop = true;
    for (auto& t : threads) t.join();
    row.commandsPerSecond = double(commands) / elapsed;
    row.eventsPerSecond = double(lines(simDir / "events.log") - events0) / elapsed;
    // The Mac as the storm found it: awake, open, on the charger.
    for (const char* last : {"wake", "display wake", "lid open", "power ac", "battery 80", "low-power off", "bluetooth on", "remote close all"}) {
        std::vector<std::string> words{sim};
        std::istringstream in(last);
        for (std::string w; in >> w;) words.push_back(w);
        run(words);
    }
    const auto ended = Clock::now();
    std::sort(waits.begin(), waits.end());
    row.median = waits.empty() ? 0 : waits[waits.size() / 2];
    row.longest = waits.empty() ? 0 : waits.back();
    row.overSecond = waits.empty() ? 0
                                   : double(std::count_if(waits.begin(), waits.end(), [](double w) { return w > 1.0; })) /
                                         double(waits.size());
    row.idleAfter = -1;
    while (since(ended) < 30) {
        const double before = processCpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (processCpuSeconds(pid) - before < 0.025) {
            row.idleAfter = since(ended);
            break;
        }
    }
    row.answerAfter = askStatus();
    return row;
}

// The modules the storm runs with: the ones that follow what the shells do
// and need nothing the simulated Mac cannot give.
const std::vector<std::string> stormModules = {
    "armOnWifi",         "armWhenDriveConnects", "armWhileAppRuns",   "ejectOnSleep",    "fanBoost",
    "bluetoothOffWhileClosed", "awakeWhileConnected", "lowPowerWhileClosed", "lidCloseSound", "quietClose",
    "stayOffWhenOpened", "batteryBudget",        "alwaysOnAtHome"};

// The stored settings with each storm module's own switch on, taken from the
// catalog the application runs with, so that a renamed key cannot leave a
// module off unnoticed. Empty with a line on stderr when a module is missing.
std::string stormSettings() {
    installBuiltInModuleCatalog();
    Sim::Json settings = {{"onboardingCompleted", true}, {"acquisitionSurveyOffered", true}};
    for (const auto& id : stormModules) {
        const auto module = ModuleCatalog::module(id);
        if (!module || module->enabledKey.empty() || !module->canTurnOn) {
            std::fprintf(stderr, "the storm's module %s is not one the application can turn on\n", id.c_str());
            return {};
        }
        settings[module->enabledKey] = true;
    }
    return settings.dump();
}

// The storm modules whose switch is not on in the stored settings: the
// application turns a module off where it cannot run it, and a storm that
// lost one would no longer run what waits on it.
std::vector<std::string> modulesOff(const fs::path& settingsFile) {
    std::ifstream in(settingsFile);
    const Sim::Json stored = Sim::Json::parse(in, nullptr, false);
    std::vector<std::string> off;
    for (const auto& id : stormModules) {
        const auto module = ModuleCatalog::module(id);
        const auto it = stored.is_object() && module ? stored.find(module->enabledKey) : stored.end();
        if (!module || it == stored.end() || !it->is_boolean() || !it->get<bool>()) off.push_back(id);
    }
    return off;
}

// The kinds of call the application and what it started (its helper, its
// watchdog) made on the simulated Mac, as a sign of what the modules did in
// the storm: the shells' own commands are left out.
std::set<std::string> callsBesidesTheShells() {
    std::set<std::string> calls;
    for (const auto& e : Sim::readTrace())
        if (e.kind == "call" && e.process != "quillmoor-sim") calls.insert(e.process + ": " + e.call);
    return calls;
}

double load() {
    double avg[1] = {0};
    return ::getloadavg(avg, 1) == 1 ? avg[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 6;
    std::vector<std::string> rates = {"0", "110", "350", "max"};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::max(std::atof(argv[++i]), 1.0);
        } else if (!std::strcmp(argv[i], "--rates") && i + 1 < argc) {
            rates.clear();
            std::stringstream list(argv[++i]);
            for (std::string r; std::getline(list, r, ',');) rates.push_back(r);
        } else if (!std::strcmp(argv[i], "--app") && i + 1 < argc) {
            app = argv[++i];
            if (::access(app.c_str(), X_OK) != 0) {
                std::fprintf(stderr, "%s is not an executable\n", app.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--rates 0,110,350,max] [--app PATH]\n", argv[0]);
            return 2;
        }
    }
    for (const auto& r : rates) {
        if (r != "max" && (r.empty() || r.find_first_not_of("0123456789") != std::string::npos)) {
            std::fprintf(stderr, "a rate is a whole number of commands a second or max, not '%s'\n", r.c_str());
            return 2;
        }
    }
    const std::string settings = stormSettings();
    if (settings.empty()) return 1;
    const fs::path root = makeScratchMac("quillmoor-storm", settings);
    if (root.empty()) return 1;
    const fs::path settingsFile = root / "config/quillmoor/com.orvane.quillmoor.json";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    run({sim, "app", "install", "com.example.editor", "Editor"});
    run({sim, "drive", "plug", "Backup"});
    const pid_t pid = start({app}, true);
    // No process to stop: a kill of -1 would reach every process there is.
    if (pid <= 0) {
        std::fprintf(stderr, "could not start %s\n", app.c_str());
        std::error_code ec;
        fs::remove_all(root, ec);
        return 1;
    }
    int rc = 0;
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        up = askStatus() >= 0;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!up || run({app, "--run-shortcut", "arm"}) != 0) {
        std::fprintf(stderr, "the application did not come up or did not arm\n");
        rc = 1;
    } else if (const auto off = modulesOff(settingsFile); !off.empty()) {
        std::fprintf(stderr, "the application turned off %zu of the storm's modules, %s first\n", off.size(), off.front().c_str());
        rc = 1;
    } else {
        std::vector<double> quiet;
        for (int i = 0; i < 15; ++i) {
            quiet.push_back(std::abs(askStatus()));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::sort(quiet.begin(), quiet.end());
        const double floor = quiet[quiet.size() / 2];
        std::printf("%s\n", app.c_str());
        std::printf("modules on: %zu (%s ... %s), load %.1f\n", stormModules.size(), stormModules.front().c_str(),
                    stormModules.back().c_str(), load());
        std::printf("floor (an answer with nothing driving the Mac, median): %.3f s\n", floor);
        std::printf("%-6s %8s %9s %9s %8s %9s %8s %7s %7s %9s %8s %6s\n", "rate", "cmds/s", "events/s", "median s", "x floor",
                    "longest s", "x floor", "> 1 s", "failed", "idle in s", "after s", "load");
        for (const auto& r : rates) {
            const Row row = storm(pid, root / "sim", r == "max" ? -1 : std::atof(r.c_str()), r, seconds);
            std::printf("%-6s %8.0f %9.0f %9.3f %8.2f %9.3f %8.2f %6.0f%% %7d %9.2f %8.3f %6.1f\n", row.rate.c_str(),
                        row.commandsPerSecond, row.eventsPerSecond, row.median, row.median / floor, row.longest,
                        row.longest / floor, row.overSecond * 100, row.failed, row.idleAfter, row.answerAfter, load());
            std::fflush(stdout);
        }
        if (const auto off = modulesOff(settingsFile); !off.empty()) {
            std::fprintf(stderr, "the storms left %zu of the modules off, %s first\n", off.size(), off.front().c_str());
            rc = 1;
        }
        std::string calls;
        for (const auto& c : callsBesidesTheShells()) calls += (calls.empty() ? "" : ", ") + c;
        std::printf("calls on the Mac besides the shells': %s\n", calls.c_str());
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // What the application had the Mac start (the watchdog) goes too.
    Launchd::shutDown();
    std::error_code ec;
    fs::remove_all(root, ec);
    return rc;
}
