// The status item may be clicked the moment it shows, while the launch is
// still setting up what lies behind it: the menu it opens is the full one.

#include "Quillmoor/App/tests/XServerTest.h"

#include <future>

#include "Platform/Preferences/Preferences.h"

namespace {

// Watches the server for the menu-bar strip to be mapped and clicks the
// status item at once, through the server's test extension.
const char* clickAtMapScript = R"(
import ctypes, sys
x = ctypes.CDLL('libX11.so.6')
t = ctypes.CDLL('libXtst.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XFlush.argtypes = [ctypes.c_void_p]
t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
class Map(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('event', ctypes.c_ulong), ('window', ctypes.c_ulong)]
class Event(ctypes.Union):
    _fields_ = [('map', Map), ('pad', ctypes.c_long * 24)]
class Attributes(ctypes.Structure):
    _fields_ = [('x', ctypes.c_int), ('y', ctypes.c_int), ('width', ctypes.c_int), ('height', ctypes.c_int),
                ('pad', ctypes.c_long * 32)]
d = x.XOpenDisplay(None)
x.XSelectInput(d, x.XDefaultRootWindow(d), 1 << 19)  # SubstructureNotifyMask
x.XSync(d, 0)
open(sys.argv[1], 'w').close()
e = Event()
while True:
    x.XNextEvent(d, ctypes.byref(e))
    if e.map.type != 19:  # MapNotify
        continue
    a = Attributes()
    if x.XGetWindowAttributes(d, e.map.window, ctypes.byref(a)) and a.y == 0 and a.height <= 48 and a.width >= 200:
        break
t.XTestFakeMotionEvent(d, -1, int(sys.argv[2]), 12, 0)
t.XTestFakeButtonEvent(d, 1, 1, 0)
t.XTestFakeButtonEvent(d, 1, 0, 0)
x.XFlush(d)
x.XSync(d, 0)
)";

class StatusItemAtLaunch : public XServerTest {
protected:
    // The rows of the status menu while it is open; none when it is not.
    std::vector<std::string> statusMenuRows() const {
        const ProbeState s = probe();
        const auto* menu = s.window("QuillmoorStatusMenu");
        std::vector<std::string> rows;
        if (!menu) return rows;
        for (const auto& item : s.menuItems)
            if (item.window == menu->id) rows.push_back(item.text);
        return rows;
    }
    std::vector<std::string> openMenuRows() const {
        std::vector<std::string> rows;
        eventually([&] { return !(rows = statusMenuRows()).empty(); });
        return rows;
    }
};

TEST_F(StatusItemAtLaunch, AClickTheMomentTheStripShowsOpensTheFullMenu) {
    Preferences::Defaults::standard()->set("onboardingCompleted", true);
    // A module whose row the menu shows only through the module hub.
    Preferences::Defaults::standard()->set("cleaningLockEnabled", true);
    const auto script = root_ / "click-at-map.py";
    const auto ready = root_ / "watching";
    std::ofstream(script) << clickAtMapScript;
    // The status item sits at the right end of the strip along the top.
    auto clicked = std::async(std::launch::async, [&] {
        return runCommand("timeout 30 python3 " + script.string() + " " + ready.string() + " 1485").first;
    });
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ready); })) << "the watcher did not start";
    launch();
    ASSERT_EQ(clicked.get(), 0) << "no strip was mapped\n" << logText();
    ASSERT_TRUE(eventually([] { return countContaining("status: menu (native attached") > 0; }, std::chrono::seconds(20)))
        << logText();
    ASSERT_TRUE(eventually([&] { return probe().valid; }, std::chrono::seconds(10))) << "the UI probe writes nothing";
    const auto first = openMenuRows();
    EXPECT_NE(std::find(first.begin(), first.end(), "Lock for Cleaning"), first.end())
        << ::testing::PrintToString(first) << "\n" << probeText();
    EXPECT_NE(std::find(first.begin(), first.end(), "Quit Quillmoor"), first.end()) << ::testing::PrintToString(first);

    // Opened again once the launch is done, it shows the same rows.
    ASSERT_EQ(xdotool("key Escape"), 0);
    ASSERT_TRUE(eventually([&] { return statusMenuRows().empty(); })) << probeText();
    ASSERT_EQ(waitExit(launch({"--run-shortcut", "status"})), 0) << logText();
    // Away first: a move to where the pointer already is never completes.
    ASSERT_EQ(xdotool("mousemove --sync 5 960"), 0);
    ASSERT_NO_FATAL_FAILURE(openStatusMenu());
    EXPECT_EQ(openMenuRows(), first) << logText();
    // The menu filled before an opening is not filled again behind it.
    EXPECT_EQ(countContaining("status: menu (native setup"), 1u) << logText();
}

}  // namespace
