// The Settings window's opens (the first: the controller made, its window
// shown, mapped, exposed and its first frame painted, as at the first click on
// Settings…; a later one: the same window closed and shown again, as the
// application keeps it for the life of the process) against two plain Qt
// windows of the same size shown the same way: an empty one, and one of
// similar content (a sidebar list, a header, a search field, two buttons and
// a card per module of the catalog with its name, tagline and switch in
// standard widgets). On a real X server (its own Xvfb) and on the offscreen
// platform.
//
// Each process opens one window a number of times: the first open pays what
// a first open pays (the font database, the window system's first window,
// the sprites' light fields); the later ones are what a user who closed the
// window and opens it again waits for. The rounds alternate the windows and
// the two platforms so a busy machine weighs on all alike; the figures are
// medians.
//
// Every process registers the bundle's fonts before it times anything, so
// the Settings window is set in the faces a user sees. The tables are given
// twice: cold, and warm, where the process has first done what a running
// application has done before its Settings window can open, and no more: a
// line of text measured and drawn (the status menu is drawn before Settings…
// can be clicked), the window's faces prepared
// (SettingsWindowController::prepareFaces) and the Settings window built
// unshown, which the application does once it is idle after launch. So the
// warm figures leave out the font database's first filling, the faces' first
// loads and the window's building, which a user's first open would not pay
// there. The plain windows are warmed the same way (their building is
// timed), so all columns start from the same state.
//
// Each table comes in wall time and in the process's CPU time. On a busy
// machine the wall time also holds the waits for a free core; the CPU time
// is the open's own work, and the plain windows' wall time beyond their CPU
// time is mostly the round trips to the X server.
//
//   bench_SettingsFirstOpenBench [--rounds N] [--opens K]
//       the tables and the ratios of Settings to each plain window (goals on
//       the X server: a first open within 2.5 times the empty window, a
//       later one within 1.5 times)
//   bench_SettingsFirstOpenBench --with PATH
//       also another build's Settings window (PATH: its benchmark), the same
//       opens in the same rounds, in rows marked *, against this run's
//       plain windows
//   bench_SettingsFirstOpenBench --callgrind
//       the same opens once each under callgrind: instructions of the timed
//       part only, which do not depend on the machine's load
//   bench_SettingsFirstOpenBench --open settings|empty|similar [--opens K] [--warm]
//       one process: the wall and CPU time of each open, one line each, on
//       the platform QT_QPA_PLATFORM names

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Platform/tests/Xvfb.h"
#include "bench/SettingsFloorWindow.h"
#include "Quillmoor/Interface/Settings/SettingsWindow.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/Interface/Settings/UpdaterController.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorDesign/Containers/QuillWindowChrome.h"
#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorDesign/Type/QuillTextStyle.h"
#include "QuillmoorDesign/Type/TextDrawing.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class Actions : public SettingsActions {
public:
    void showWelcomeGuide() override {}
    UpdaterController* updater() override { return &updater_; }
    bool hasAnalytics() const override { return true; }
    bool analyticsConsentGranted() const override { return false; }
    void grantAnalyticsConsent() override {}
    void withdrawAnalyticsConsent() override {}

private:
    UpdaterController updater_;
};

// Notes the first paint in a window (of any of its widgets: opaque
// children cover their window, which then gets no paint of its own).
struct PaintWatch : QObject {
    QWidget* window = nullptr;
    bool painted = false;
    explicit PaintWatch(QWidget* w) : window(w) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == window) painted = true;
        return false;
    }
};

// As a user sees a window appear: mapped and exposed by the window system,
// its first frame painted and flushed, and the server done with it (the
// round trip of sync()).
bool waitUntilShown(QWidget& window, PaintWatch& watch) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(watch.painted && window.windowHandle() && window.windowHandle()->isExposed())) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    QGuiApplication::sync();
    return true;
}

enum class Window { settings, empty, similar };

const char* windowName(Window w) { return w == Window::settings ? "settings" : w == Window::empty ? "empty" : "similar"; }

// One window, opened again and again as the application opens its Settings.
struct Opened {
    std::shared_ptr<Actions> actions = std::make_shared<Actions>();
    std::unique_ptr<SettingsWindowController> controller;
    std::unique_ptr<QWidget> plain;
    QWidget* window() const { return controller ? controller->window() : plain.get(); }
};

// Kept out of line: callgrind counts this function and what it calls (the
// window's closing is not part of its opening). The first open makes the
// window; a later one shows the same window again.
__attribute__((noinline)) bool openWindow(Opened& opened, Window kind) {
    if (kind == Window::settings) {
        if (!opened.controller)
            opened.controller = std::make_unique<SettingsWindowController>(opened.actions, Preferences::Defaults::standard());
        QWidget* window = opened.controller->window();
        if (!window) return false;
        PaintWatch watch(window);
        opened.controller->show();
        return waitUntilShown(*window, watch);
    }
    if (!opened.plain) {
        opened.plain.reset(kind == Window::similar ? SettingsFloor::similarWindow() : new QWidget);
        opened.plain->resize(static_cast<int>(SettingsWindowController::contentWidth),
                             static_cast<int>(SettingsWindowController::contentHeight));
    }
    PaintWatch watch(opened.plain.get());
    opened.plain->show();
    return waitUntilShown(*opened.plain, watch);
}

// As a user closes it (Control-W): hidden, and the window system done with it.
void closeWindow(Opened& opened) {
    QWidget* window = opened.window();
    if (!window) return;
    QuillWindowChrome::closeAsUser(window);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (window->windowHandle() && window->windowHandle()->isExposed() && std::chrono::steady_clock::now() < giveUp)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QGuiApplication::sync();
    QCoreApplication::processEvents();
}

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall time and the process's CPU time of one open, in ms; the wall time is
// negative when the window did not show.
std::pair<double, double> timedOpen(Opened& opened, Window kind) {
    const double cpuStart = processCpuMs();
    const auto start = std::chrono::steady_clock::now();
    const bool shown = openWindow(opened, kind);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return {shown ? ms : -1, processCpuMs() - cpuStart};
}

int runOpens(int argc, char** argv, Window kind, int opens, bool warm) {
    QApplication app(argc, argv);
    installBuiltInModuleCatalog();
    // The application registers its fonts at start-up, before any window.
    if (!Quill::Font::registerDirectory(std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Resources/Fonts")) {
        std::fprintf(stderr, "the bundle's fonts could not be registered (run scripts/install-deps and build the bundle)\n");
        return 1;
    }
    if (warm) SettingsFloor::warmUp();
    TempHome home;
    AppSupport::resetForTesting();
    Dispatch::TestLoop loop;
    Opened opened;
    // The application builds its Settings window unshown once it is idle
    // after launch; the first click on Settings… shows it.
    if (warm && kind == Window::settings)
        opened.controller = std::make_unique<SettingsWindowController>(opened.actions, Preferences::Defaults::standard());
    for (int i = 0; i < opens; ++i) {
        if (i > 0) closeWindow(opened);
        const auto [ms, cpu] = timedOpen(opened, kind);
        if (ms < 0) {
            std::fprintf(stderr, "the window was not shown\n");
            return 1;
        }
        std::printf("open %.3f %.3f\n", ms, cpu);
        std::fflush(stdout);
    }
    return 0;
}

// ---- the driver

std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

struct Platform {
    std::string name;  // as QT_QPA_PLATFORM names it
    std::string env;   // the child's environment
};

// The child's arguments for one process of opens.
std::string openArguments(Window kind, int opens, bool warm) {
    return std::string(" --open ") + windowName(kind) + " --opens " + std::to_string(opens) + (warm ? " --warm" : "");
}

// Each open's wall and CPU ms.
// Another build's benchmark whose Settings window is opened beside this one's (--with).
std::string otherBuild;

// Each open's wall and CPU ms; `other`: of the other build's Settings window.
std::vector<std::pair<double, double>> childOpens(const Platform& platform, Window kind, int opens, bool warm, bool other = false) {
    const std::string command =
        platform.env + " '" + (other ? otherBuild : selfPath()) + "'" + openArguments(kind, opens, warm) + " 2>/dev/null";
    std::vector<std::pair<double, double>> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[128];
    while (std::fgets(line, sizeof line, pipe)) {
        double ms = 0, cpu = 0;
        if (std::sscanf(line, "open %lf %lf", &ms, &cpu) == 2) out.emplace_back(ms, cpu);
    }
    if (pclose(pipe) != 0) out.clear();
    return out;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Instructions of the timed part of a process's first `opens` opens, from callgrind's summary.
long long callgrindInstructions(const Platform& platform, Window kind, int opens, bool warm, bool other = false) {
    const auto out = std::filesystem::temp_directory_path() / ("settings-open-" + std::to_string(getpid()) + ".callgrind");
    const std::string command = platform.env + " valgrind --tool=callgrind --collect-atstart=no '--toggle-collect=*openWindow*'" +
                                " --callgrind-out-file='" + out.string() + "' '" + (other ? otherBuild : selfPath()) + "'" +
                                openArguments(kind, opens, warm) + " >/dev/null 2>&1";
    long long instructions = -1;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("summary:", 0) == 0) instructions = std::atoll(line.c_str() + 8);
        }
    }
    std::error_code ec;
    std::filesystem::remove(out, ec);
    return instructions;
}

const char* warmth(bool warm) { return warm ? "warm (text drawn, faces prepared and the window built before)" : "cold"; }

int drive(int rounds, int opens, bool callgrind) {
    Xvfb x;
    if (!x.start("/usr/bin/Xvfb")) {
        std::fprintf(stderr, "Xvfb did not start (run scripts/install-deps)\n");
        return 1;
    }
    const std::vector<Platform> platforms = {{"xcb", "QT_QPA_PLATFORM=xcb DISPLAY=" + x.display()},
                                             {"offscreen", "QT_QPA_PLATFORM=offscreen"}};
    constexpr Window windows[] = {Window::empty, Window::similar, Window::settings};
    // One row: the three windows and Settings' ratios to the two plain ones.
    const auto header = [](const char* when) {
        std::printf("%-10s %14s %14s %14s %9s %9s\n", "platform", (std::string("empty ") + when).c_str(),
                    (std::string("similar ") + when).c_str(), (std::string("settings ") + when).c_str(), "/empty", "/similar");
    };
    const auto row = [](const std::string& name, const std::map<Window, double>& v, const char* format) {
        const double empty = v.at(Window::empty), similar = v.at(Window::similar), settings = v.at(Window::settings);
        std::printf("%-10s ", name.c_str());
        for (const double x : {empty, similar, settings}) std::printf(format, x);
        std::printf(" %9.2f %9.2f\n", empty > 0 ? settings / empty : 0.0, similar > 0 ? settings / similar : 0.0);
    };
    if (callgrind) {
        for (const bool warm : {false, true}) {
            std::printf("callgrind, instructions of each open (one process per window), %s\n", warmth(warm));
            std::map<std::string, std::map<Window, double>> first, later;
            for (const auto& p : platforms) {
                if (!otherBuild.empty()) {
                    const long long one = callgrindInstructions(p, Window::settings, 1, warm, true);
                    const long long two = callgrindInstructions(p, Window::settings, 2, warm, true);
                    first[p.name + "*"][Window::settings] = static_cast<double>(one);
                    later[p.name + "*"][Window::settings] = static_cast<double>(two - one);
                }
                for (const Window w : windows) {
                    // The second open is what two opens count beyond the first.
                    const long long one = callgrindInstructions(p, w, 1, warm), two = callgrindInstructions(p, w, 2, warm);
                    if (std::min(one, two) <= 0) {
                        std::fprintf(stderr, "%s: callgrind did not run\n", p.name.c_str());
                        return 1;
                    }
                    first[p.name][w] = static_cast<double>(one);
                    later[p.name][w] = static_cast<double>(two - one);
                }
            }
            if (!otherBuild.empty()) std::printf("(* the Settings window of %s)\n", otherBuild.c_str());
            for (const bool isFirst : {true, false}) {
                auto& table = isFirst ? first : later;
                header(isFirst ? "first" : "2nd");
                for (const auto& p : platforms) {
                    row(p.name, table[p.name], " %14.0f");
                    if (otherBuild.empty()) continue;
                    auto theirs = table[p.name];
                    theirs[Window::settings] = table[p.name + "*"][Window::settings];
                    row(p.name + "*", theirs, " %14.0f");
                }
            }
        }
        return 0;
    }
    // Wall and CPU ms of the first opens and of the later ones.
    struct Times {
        std::vector<double> first, later, firstCpu, laterCpu;
    };
    std::map<bool, std::map<std::string, std::map<Window, Times>>> times;  // warm -> platform -> window
    std::map<bool, std::map<std::string, Times>> others;                   // the other build's Settings window
    for (int r = 0; r < rounds; ++r) {
        for (const bool warm : {r % 2 == 0, r % 2 != 0}) {
            for (const auto& p : platforms) {
                for (int k = 0; k < 3; ++k) {
                    const Window w = windows[(r + k) % 3];
                    const auto ms = childOpens(p, w, opens, warm);
                    if (ms.empty()) {
                        std::fprintf(stderr, "%s: the %s window did not open\n", p.name.c_str(), windowName(w));
                        return 1;
                    }
                    Times& t = times[warm][p.name][w];
                    for (size_t i = 0; i < ms.size(); ++i) {
                        (i == 0 ? t.first : t.later).push_back(ms[i].first);
                        (i == 0 ? t.firstCpu : t.laterCpu).push_back(ms[i].second);
                    }
                    if (otherBuild.empty() || w != Window::settings) continue;
                    const auto theirs = childOpens(p, w, opens, warm, true);
                    if (theirs.empty()) {
                        std::fprintf(stderr, "%s: the other build's Settings window did not open\n", p.name.c_str());
                        return 1;
                    }
                    Times& o = others[warm][p.name];
                    for (size_t i = 0; i < theirs.size(); ++i) {
                        (i == 0 ? o.first : o.later).push_back(theirs[i].first);
                        (i == 0 ? o.firstCpu : o.laterCpu).push_back(theirs[i].second);
                    }
                }
            }
        }
    }
    // The CPU time is the process's own work; under load the wall time also holds the waits for a core.
    for (const bool cpu : {false, true}) {
        for (const bool warm : {false, true}) {
            std::printf("%s ms, medians of %d processes (first open) and of their %d later opens, %s\n", cpu ? "cpu" : "wall", rounds,
                        opens - 1, warmth(warm));
            if (!otherBuild.empty()) std::printf("(* the Settings window of %s)\n", otherBuild.c_str());
            for (const bool isFirst : {true, false}) {
                header(isFirst ? "first" : "later");
                for (const auto& p : platforms) {
                    std::map<Window, double> v;
                    for (const Window w : windows) {
                        const Times& t = times[warm][p.name][w];
                        v[w] = median(isFirst ? (cpu ? t.firstCpu : t.first) : (cpu ? t.laterCpu : t.later));
                    }
                    row(p.name, v, " %14.2f");
                    if (otherBuild.empty()) continue;
                    const Times& o = others[warm][p.name];
                    v[Window::settings] = median(isFirst ? (cpu ? o.firstCpu : o.first) : (cpu ? o.laterCpu : o.later));
                    row(p.name + "*", v, " %14.2f");
                }
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7, opens = 3;
    bool callgrind = false, warm = false;
    const char* open = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(std::atoi(argv[++i]), 1);
        else if (!std::strcmp(argv[i], "--opens") && i + 1 < argc) opens = std::max(std::atoi(argv[++i]), 1);
        else if (!std::strcmp(argv[i], "--open") && i + 1 < argc) open = argv[++i];
        else if (!std::strcmp(argv[i], "--callgrind")) callgrind = true;
        else if (!std::strcmp(argv[i], "--warm")) warm = true;
        else if (!std::strcmp(argv[i], "--with") && i + 1 < argc) otherBuild = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--opens K] [--with PATH] [--callgrind] | --open settings|empty|similar [--opens K] [--warm]\n", argv[0]);
            return 2;
        }
    }
    if (open) {
        std::optional<Window> kind;
        for (const Window w : {Window::settings, Window::empty, Window::similar})
            if (!std::strcmp(open, windowName(w))) kind = w;
        if (!kind) {
            std::fprintf(stderr, "--open takes settings, empty or similar\n");
            return 2;
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return runOpens(argc, argv, *kind, opens, warm);
    }
    return drive(rounds, opens, callgrind);
}
