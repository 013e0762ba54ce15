// The Settings window's first open (the controller made, its window shown,
// mapped, exposed and its first frame painted, as at the first click on
// Settings…) against a plain Qt window of the same size shown the same way,
// on a real X server (its own Xvfb) and on the offscreen platform.
//
// Each open runs in a fresh process, so the first open pays what a first
// open pays (the font database, the window system's first window, the
// sprites' light fields); the later opens in the same process show the cost
// once those are paid. The rounds alternate the two windows and the two
// platforms so a busy machine weighs on both alike; the figures are medians.
//
// Every process registers the bundle's fonts before it times anything, as the
// application does at start-up, so the Settings window is set in the faces a
// user sees. The table is given twice: cold, and warm, where the process has
// first done what a running application has done before its Settings window
// can open, and no more: a line of text measured and drawn (the status menu
// is drawn before Settings… can be clicked) and the window's faces prepared
// (SettingsWindowController::prepareFaces, which the application runs once
// it is idle after launch). So the warm figures leave out the font
// database's first filling and the faces' first loads, which the window
// would not pay there. The plain window is warmed the same way, so both
// columns start from the same state.
//
// Each table comes in wall time and in the process's CPU time. On a busy
// machine the wall time also holds the waits for a free core; the CPU time
// is the open's own work, and the plain window's wall time beyond its CPU
// time is mostly the round trips to the X server.
//
//   bench_SettingsFirstOpenBench [--rounds N] [--opens K]
//       the table and the ratios Settings / plain window (goal: within 2
//       on the X server)
//   bench_SettingsFirstOpenBench --callgrind
//       the same opens once each under callgrind: instructions of the timed
//       part only, which do not depend on the machine's load
//   bench_SettingsFirstOpenBench --open settings|plain [--opens K] [--warm]
//       one process: the wall and CPU time of each open, one line each, on
//       the platform QT_QPA_PLATFORM names

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Platform/tests/Xvfb.h"
#include "Quillmoor/Interface/Settings/SettingsWindow.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/Interface/Settings/UpdaterController.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorDesign/Type/QuillTextStyle.h"
#include "QuillmoorDesign/Type/TextDrawing.h"

#include <QApplication>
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

// A window as opened, closed when this goes.
struct Opened {
    std::shared_ptr<Actions> actions = std::make_shared<Actions>();
    std::unique_ptr<SettingsWindowController> controller;
    std::unique_ptr<QWidget> plain;
    bool shown = false;
};

// Kept out of line: callgrind counts this function and what it calls (the
// window's closing is not part of its opening).
__attribute__((noinline)) std::unique_ptr<Opened> openWindow(bool settings) {
    auto opened = std::make_unique<Opened>();
    if (settings) {
        opened->controller = std::make_unique<SettingsWindowController>(opened->actions, Preferences::Defaults::standard());
        QWidget* window = opened->controller->window();
        if (!window) return opened;
        PaintWatch watch(window);
        opened->controller->show();
        opened->shown = waitUntilShown(*window, watch);
    } else {
        opened->plain = std::make_unique<QWidget>();
        opened->plain->resize(static_cast<int>(SettingsWindowController::contentWidth),
                              static_cast<int>(SettingsWindowController::contentHeight));
        PaintWatch watch(opened->plain.get());
        opened->plain->show();
        opened->shown = waitUntilShown(*opened->plain, watch);
    }
    return opened;
}

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall time and the process's CPU time of one open, in ms; the wall time is
// negative when the window did not show.
std::pair<double, double> timedOpen(bool settings) {
    const double cpuStart = processCpuMs();
    const auto start = std::chrono::steady_clock::now();
    const auto opened = openWindow(settings);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return {opened->shown ? ms : -1, processCpuMs() - cpuStart};
}

// What a running application has done before Settings can open: a line of
// text measured and drawn (which fills the font database and loads a face),
// and the faces prepared at launch.
void warmUp() {
    Quill::Text::Block block;
    block.runs.push_back(Quill::Text::run(Quill::TextStyle::body, QStringLiteral("Quillmoor")));
    QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Quill::Text::draw(painter, block, QRectF(QPointF(0, 0), Quill::Text::measure(block)));
    SettingsWindowController::prepareFaces();
}

int runOpens(int argc, char** argv, bool settings, int opens, bool warm) {
    QApplication app(argc, argv);
    installBuiltInModuleCatalog();
    // The application registers its fonts at start-up, before any window.
    if (!Quill::Font::registerDirectory(std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Resources/Fonts")) {
        std::fprintf(stderr, "the bundle's fonts could not be registered (run scripts/install-deps and build the bundle)\n");
        return 1;
    }
    if (warm) warmUp();
    for (int i = 0; i < opens; ++i) {
        TempHome home;
        AppSupport::resetForTesting();
        Dispatch::TestLoop loop;
        const auto [ms, cpu] = timedOpen(settings);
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
std::string openArguments(bool settings, int opens, bool warm) {
    return std::string(" --open ") + (settings ? "settings" : "plain") + " --opens " + std::to_string(opens) + (warm ? " --warm" : "");
}

// Each open's wall and CPU ms.
std::vector<std::pair<double, double>> childOpens(const Platform& platform, bool settings, int opens, bool warm) {
    const std::string command = platform.env + " '" + selfPath() + "'" + openArguments(settings, opens, warm) + " 2>/dev/null";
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
long long callgrindInstructions(const Platform& platform, bool settings, int opens, bool warm) {
    const auto out = std::filesystem::temp_directory_path() / ("settings-open-" + std::to_string(getpid()) + ".callgrind");
    const std::string command = platform.env + " valgrind --tool=callgrind --collect-atstart=no '--toggle-collect=*openWindow*'" +
                                " --callgrind-out-file='" + out.string() + "' '" + selfPath() + "'" +
                                openArguments(settings, opens, warm) + " >/dev/null 2>&1";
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

const char* warmth(bool warm) { return warm ? "warm (text drawn and faces prepared before)" : "cold"; }

int drive(int rounds, int opens, bool callgrind) {
    Xvfb x;
    if (!x.start("/usr/bin/Xvfb")) {
        std::fprintf(stderr, "Xvfb did not start (run scripts/install-deps)\n");
        return 1;
    }
    const std::vector<Platform> platforms = {{"xcb", "QT_QPA_PLATFORM=xcb DISPLAY=" + x.display()},
                                             {"offscreen", "QT_QPA_PLATFORM=offscreen"}};
    if (callgrind) {
        const auto ratio = [](long long a, long long b) { return b > 0 ? static_cast<double>(a) / static_cast<double>(b) : 0.0; };
        for (const bool warm : {false, true}) {
            std::printf("callgrind, instructions of each open (one process per window), %s\n", warmth(warm));
            std::printf("%-10s %15s %15s %8s %15s %15s %8s\n", "platform", "plain first", "settings", "ratio", "plain 2nd",
                        "settings", "ratio");
            for (const auto& p : platforms) {
                // The second open is what two opens count beyond the first.
                const long long plain1 = callgrindInstructions(p, false, 1, warm), settings1 = callgrindInstructions(p, true, 1, warm);
                const long long plain2 = callgrindInstructions(p, false, 2, warm), settings2 = callgrindInstructions(p, true, 2, warm);
                if (std::min({plain1, settings1, plain2, settings2}) <= 0) {
                    std::fprintf(stderr, "%s: callgrind did not run\n", p.name.c_str());
                    return 1;
                }
                std::printf("%-10s %15lld %15lld %8.1f %15lld %15lld %8.1f\n", p.name.c_str(), plain1, settings1,
                            ratio(settings1, plain1), plain2 - plain1, settings2 - settings1,
                            ratio(settings2 - settings1, plain2 - plain1));
            }
        }
        return 0;
    }
    // Wall and CPU ms of the first opens and of the later ones.
    struct Times {
        std::vector<double> first, later, firstCpu, laterCpu;
    };
    std::map<bool, std::map<std::string, std::map<bool, Times>>> times;  // warm -> platform -> window
    for (int r = 0; r < rounds; ++r) {
        for (const bool warm : {r % 2 == 0, r % 2 != 0}) {
            for (const auto& p : platforms) {
                for (const bool settings : {r % 2 == 0, r % 2 != 0}) {
                    const auto ms = childOpens(p, settings, opens, warm);
                    if (ms.empty()) {
                        std::fprintf(stderr, "%s: the %s window did not open\n", p.name.c_str(), settings ? "Settings" : "plain");
                        return 1;
                    }
                    Times& t = times[warm][p.name][settings];
                    for (size_t i = 0; i < ms.size(); ++i) {
                        (i == 0 ? t.first : t.later).push_back(ms[i].first);
                        (i == 0 ? t.firstCpu : t.laterCpu).push_back(ms[i].second);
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
            std::printf("%-10s %12s %12s %8s %12s %12s %8s\n", "platform", "plain first", "settings", "ratio", "plain later",
                        "settings", "ratio");
            for (const auto& p : platforms) {
                auto& byWindow = times[warm][p.name];
                const auto first = [cpu](const Times& t) { return median(cpu ? t.firstCpu : t.first); };
                const auto later = [cpu](const Times& t) { return median(cpu ? t.laterCpu : t.later); };
                const double plain1 = first(byWindow[false]), settings1 = first(byWindow[true]);
                const double plain2 = later(byWindow[false]), settings2 = later(byWindow[true]);
                std::printf("%-10s %12.2f %12.2f %8.1f %12.2f %12.2f %8.1f\n", p.name.c_str(), plain1, settings1,
                            plain1 > 0 ? settings1 / plain1 : 0.0, plain2, settings2, plain2 > 0 ? settings2 / plain2 : 0.0);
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
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--opens K] [--callgrind] | --open settings|plain [--opens K] [--warm]\n", argv[0]);
            return 2;
        }
    }
    if (open) {
        if (std::strcmp(open, "settings") && std::strcmp(open, "plain")) {
            std::fprintf(stderr, "--open takes settings or plain\n");
            return 2;
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return runOpens(argc, argv, !std::strcmp(open, "settings"), opens, warm);
    }
    return drive(rounds, opens, callgrind);
}
