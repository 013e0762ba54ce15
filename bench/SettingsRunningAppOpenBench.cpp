// The Settings window's open through the running application: from the
// `quillmoor://settings` request (as `Quillmoor --open-url` hands it over: one
// request on the automation socket) to the window's content on screen,
// against the same open of a plain Qt Widgets window of like content
// (bench/SettingsFloorWindow.h) in a process that takes the same request on
// the same socket server. Both run on one private X server, one after the
// other, the rounds alternating which goes first, so a busy machine weighs on
// both alike; the figures are medians.
//
// "On screen" is seen from this process through the X server, as a user sees
// it: the window mapped, then the first moment a row of the screen across the
// window's middle differs from the screen before the request (the windows have
// no background of their own, so the server shows nothing new there until the
// process puts its first frame). The CPU time is the started process's main
// thread's over the same span.
//
// Each process is started afresh and left idle for a while (what a running
// application does once it is idle after launch, it has done), then opens the
// window `--opens` times: the first open makes the window, the later ones show
// it again after it was closed (as a window manager's close button closes it).
// The application runs as a returning user's on a temporary simulated Mac.
//
//   bench_SettingsRunningAppOpenBench [--rounds N] [--opens K] [--app PATH] [--with PATH]
//       --app: the Quillmoor executable timed (inside its bundle; this
//       build's by default); --with: another build's, timed in the same
//       rounds, in rows marked *
//   bench_SettingsRunningAppOpenBench --serve
//       the floor's process (started by the driver)

#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/tests/Xvfb.h"
#include "Quillmoor/App/Automation/AutomationChannel.h"
#include "Quillmoor/Interface/Settings/SettingsWindow.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "QuillmoorDesign/Type/QuillFont.h"
#include "bench/ScratchMac.h"
#include "bench/SettingsFloorWindow.h"

#include <QApplication>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string app = QUILLMOOR_BUNDLE_DIR "/Contents/MacOS/Quillmoor";
const char* const settingsURL = "quillmoor://settings";

// ---- the floor's process

int serve(int argc, char** argv) {
    QApplication application(argc, argv);
    // As the application: closing its window ends nothing.
    application.setQuitOnLastWindowClosed(false);
    installBuiltInModuleCatalog();
    if (!Quill::Font::registerDirectory(fs::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Resources/Fonts")) return 1;
    SettingsFloor::warmUp();
    std::unique_ptr<QWidget> window;
    AutomationChannel::Server server(
        [&window](const std::vector<std::string>& urls) {
            for (const auto& url : urls) {
                if (url != settingsURL) continue;
                if (!window) {
                    window.reset(SettingsFloor::similarWindow());
                    window->resize(static_cast<int>(SettingsWindowController::contentWidth),
                                   static_cast<int>(SettingsWindowController::contentHeight));
                }
                window->show();
                window->raise();
                window->activateWindow();
            }
        },
        [](const std::string&) { return std::string("error no actions here"); });
    if (!server.isListening()) return 1;
    return application.exec();
}

// ---- the driver

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// The main thread's CPU time so far, in ms (the scheduler's own count, in ns).
double mainThreadCpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    in >> ns;
    return ns / 1e6;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Sends the request and returns the connection the answer comes on, or -1.
int sendRequest() {
    const std::string path = AutomationChannel::socketPath().string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const std::string request = std::string("url ") + settingsURL + "\n\n";
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The answer line, read within a few seconds.
std::string readAnswer(int fd) {
    std::string answer;
    char buffer[256];
    const auto giveUp = Clock::now() + std::chrono::seconds(5);
    while (answer.find('\n') == std::string::npos && Clock::now() < giveUp) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer.substr(0, answer.find('\n'));
}

// Whether the process listens for requests: a connection is taken.
bool listening() {
    const std::string path = AutomationChannel::socketPath().string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path - 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

struct Screen {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    int width = 0, height = 0;

    void drain() {
        xcb_flush(c);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
    }
    // The next event of `type` that `accept`s, until `giveUp`.
    template <typename Accept>
    bool waitFor(uint8_t type, Clock::time_point giveUp, Accept accept) {
        xcb_flush(c);
        pollfd x{xcb_get_file_descriptor(c), POLLIN, 0};
        while (Clock::now() < giveUp) {
            xcb_generic_event_t* e = xcb_poll_for_event(c);
            if (!e) {
                poll(&x, 1, 20);
                continue;
            }
            const bool found = (e->response_type & 0x7f) == type && accept(e);
            std::free(e);
            if (found) return true;
        }
        return false;
    }
    // What the screen shows in the rectangle: rows of 32-bit pixels.
    std::vector<uint8_t> image(int x, int y, int w, int h) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                          static_cast<uint16_t>(h), ~0u),
            nullptr);
        std::vector<uint8_t> out;
        if (!reply) return out;
        const uint8_t* data = xcb_get_image_data(reply);
        out.assign(data, data + xcb_get_image_data_length(reply));
        std::free(reply);
        return out;
    }
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : 0;
        std::free(reply);
        return a;
    }
};

// A started process: the application or the floor.
struct Process {
    pid_t pid = -1;

    bool start(const std::string& program, const std::vector<std::string>& arguments) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return false;
        const auto giveUp = Clock::now() + std::chrono::seconds(30);
        while (!listening()) {
            if (Clock::now() > giveUp || waitpid(pid, nullptr, WNOHANG) != 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Idle after launch, as a running application is when a user opens its Settings.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return true;
    }
    ~Process() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 400 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

struct Open {
    double wallMs = -1;  // negative: the window did not show
    double cpuMs = 0;
};

// One open: the request, the window mapped, its first frame on screen; then
// the window closed again. `shown` keeps the window between opens.
Open openOnce(Screen& screen, const Process& process, xcb_window_t& shown) {
    Open result;
    screen.drain();
    const std::vector<uint8_t> before = screen.image(0, 0, screen.width, screen.height);
    if (before.size() < static_cast<size_t>(screen.width) * static_cast<size_t>(screen.height) * 4) return result;
    const double cpu0 = mainThreadCpuMs(process.pid);
    const auto t0 = Clock::now();
    const int connection = sendRequest();
    if (connection < 0) return result;
    const auto giveUp = t0 + std::chrono::seconds(20);
    int x = 0, y = 0, w = 0;
    // A window of the Settings window's size or so; the status item's strip and menus are smaller.
    const bool mapped = screen.waitFor(XCB_MAP_NOTIFY, giveUp, [&](xcb_generic_event_t* e) {
        const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(e)->window;
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(screen.c, xcb_get_geometry(screen.c, window), nullptr);
        if (!g) return false;
        const bool big = g->width >= 600 && g->height >= 400;
        x = std::clamp<int>(g->x, 0, screen.width - 1);
        y = std::clamp<int>(g->y + g->height / 2, 0, screen.height - 1);
        w = std::min<int>(g->width, screen.width - x);
        std::free(g);
        if (big) shown = window;
        return big;
    });
    if (mapped) {
        const uint8_t* blank = before.data() + (static_cast<size_t>(y) * static_cast<size_t>(screen.width) + static_cast<size_t>(x)) * 4;
        while (Clock::now() < giveUp) {
            const std::vector<uint8_t> row = screen.image(x, y, w, 1);
            if (row.size() >= static_cast<size_t>(w) * 4 && std::memcmp(row.data(), blank, static_cast<size_t>(w) * 4) != 0) {
                result.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                result.cpuMs = mainThreadCpuMs(process.pid) - cpu0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    if (readAnswer(connection) != "ok") result.wallMs = -1;
    // Settled, then closed as a window manager's close button closes a window.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (shown) {
        xcb_client_message_event_t close{};
        close.response_type = XCB_CLIENT_MESSAGE;
        close.window = shown;
        close.type = screen.atom("WM_PROTOCOLS");
        close.format = 32;
        close.data.data32[0] = screen.atom("WM_DELETE_WINDOW");
        close.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(screen.c, 0, shown, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
        if (!screen.waitFor(XCB_UNMAP_NOTIFY, Clock::now() + std::chrono::seconds(10), [&](xcb_generic_event_t* e) {
                return reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window == shown;
            }))
            result.wallMs = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return result;
}

struct Times {
    std::vector<double> first, later, firstCpu, laterCpu;
};

// The processes timed: this build's application, the floor, and another
// build's application (--with).
std::string otherApp;
enum class Kind { app, floor, other };
const char* kindName(Kind k) { return k == Kind::app ? "settings" : k == Kind::floor ? "similar" : "settings*"; }

// One process started, its window opened `opens` times, the process ended.
bool runProcess(Screen& screen, Kind kind, int opens, Times& times) {
    Process process;
    const bool started = kind == Kind::floor ? process.start(selfPath(), {"--serve"}) : process.start(kind == Kind::app ? app : otherApp, {});
    if (!started) return false;
    xcb_window_t shown = 0;
    for (int i = 0; i < opens; ++i) {
        const Open o = openOnce(screen, process, shown);
        if (o.wallMs < 0) return false;
        (i == 0 ? times.first : times.later).push_back(o.wallMs);
        (i == 0 ? times.firstCpu : times.laterCpu).push_back(o.cpuMs);
    }
    return true;
}

int drive(int rounds, int opens) {
    const fs::path root = makeScratchMac("quillmoor-settings-open", R"({"onboardingCompleted": true, "acquisitionSurveyOffered": true})");
    if (root.empty()) return 1;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int rc = 0;
    {
        Xvfb server;
        Screen screen;
        if (server.start("/usr/bin/Xvfb")) {
            ::setenv("DISPLAY", server.display().c_str(), 1);
            screen.c = xcb_connect(server.display().c_str(), nullptr);
        }
        if (!screen.c || xcb_connection_has_error(screen.c)) {
            std::fprintf(stderr, "no X server (run scripts/install-deps)\n");
            rc = 1;
        } else {
            const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(screen.c)).data;
            screen.root = s->root;
            screen.width = s->width_in_pixels;
            screen.height = s->height_in_pixels;
            const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(screen.c, screen.root, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(screen.c);
            const std::string loadBefore = loadAverage();
            std::vector<Kind> kinds{Kind::app, Kind::floor};
            if (!otherApp.empty()) kinds.push_back(Kind::other);
            // A first process of each, not counted: the application's first
            // run in its folders, and the file caches of all.
            std::map<Kind, Times> times;
            for (const Kind k : kinds) {
                Times unused;
                if (rc == 0 && !runProcess(screen, k, 1, unused)) {
                    std::fprintf(stderr, "%s: the window did not open\n", kindName(k));
                    rc = 1;
                }
            }
            for (int r = 0; r < rounds && rc == 0; ++r) {
                for (size_t i = 0; i < kinds.size() && rc == 0; ++i) {
                    const Kind k = kinds[(static_cast<size_t>(r) + i) % kinds.size()];
                    if (!runProcess(screen, k, opens, times[k])) {
                        std::fprintf(stderr, "%s: the window did not open\n", kindName(k));
                        rc = 1;
                    }
                }
            }
            if (rc == 0) {
                std::printf("%s\nquillmoor://settings request to the window's content on screen (X server), medians of %d processes\n"
                            "(first open) and of their %d later opens; cpu: the process's main thread\n",
                            app.c_str(), rounds, rounds * (opens - 1));
                if (!otherApp.empty()) std::printf("(settings*: %s)\n", otherApp.c_str());
                std::printf("load average before %s, after %s\n", loadBefore.c_str(), loadAverage().c_str());
                const Times& floor = times[Kind::floor];
                for (const bool first : {true, false}) {
                    std::printf("%-10s %12s %12s %12s %12s\n", first ? "first" : "later", "wall ms", "cpu ms", "wall/similar", "cpu/similar");
                    const double fw = median(first ? floor.first : floor.later), fc = median(first ? floor.firstCpu : floor.laterCpu);
                    for (const Kind k : kinds) {
                        const Times& t = times[k];
                        const double w = median(first ? t.first : t.later), c = median(first ? t.firstCpu : t.laterCpu);
                        std::printf("%-10s %12.2f %12.2f %12.2f %12.2f\n", kindName(k), w, c, w / std::max(fw, 0.001), c / std::max(fc, 0.001));
                    }
                }
            }
        }
        if (screen.c) xcb_disconnect(screen.c);
    }
    Launchd::shutDown();
    std::error_code ec;
    fs::remove_all(root, ec);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 9, opens = 4;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--serve")) return serve(argc, argv);
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(std::atoi(argv[++i]), 1);
        else if (!std::strcmp(argv[i], "--opens") && i + 1 < argc) opens = std::max(std::atoi(argv[++i]), 2);
        else if (!std::strcmp(argv[i], "--app") && i + 1 < argc) app = argv[++i];
        else if (!std::strcmp(argv[i], "--with") && i + 1 < argc) otherApp = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--opens K] [--app PATH] [--with PATH] | --serve\n", argv[0]);
            return 2;
        }
    }
    return drive(rounds, opens);
}
