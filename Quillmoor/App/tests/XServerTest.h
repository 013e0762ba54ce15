#pragma once

// The real application on its own Xvfb server (installed by
// scripts/install-deps): real clicks and keys through xdotool, the screen
// read back from Xvfb's frame buffer, and what the application shows read
// from its UI probe (Quillmoor/App/UIProbe.h). A machine without Xvfb fails
// these tests: the end-to-end path on X is part of what is checked.
//
// The general click check lives here too: clickEveryControl() clicks the
// centre of every enabled control the probe names in a window and reports
// each one that did not act.

#include "Platform/tests/Xvfb.h"
#include "Quillmoor/App/tests/RealAppTest.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QtEndian>


#include <cstdlib>
#include <map>
#include <optional>
#include <set>

struct ProbeState {
    struct Window {
        std::string id;
        bool key = false;
        QRect frame;
        std::string name, title;
    };
    struct Control {
        std::string id, window;
        QRect rect;
        std::string role, name, label;
        // The same control across a re-opened window (ids are per widget).
        std::string key() const { return role + "\t" + name + "\t" + label; }
        // Segments act as their control does.
        std::string actingID() const { return id.substr(0, id.find('.')); }
        std::string describe() const {
            return role + " " + name + " \u201C" + label + "\u201D at (" + std::to_string(rect.center().x()) + ", " +
                   std::to_string(rect.center().y()) + ")";
        }
    };
    bool valid = false;
    bool idle = false;
    // The widget with the keyboard focus; no window id when none has it.
    struct Focus {
        std::string window;
        QRect rect;
        std::string name, label;
    } focus;
    std::vector<Window> windows;
    std::map<std::string, QRect> views;  // by name; the first one shown
    std::multimap<std::string, std::string> viewWindows;  // name -> window id
    // Every named view on screen, with what it says to accessibility.
    struct View {
        std::string name, window;
        QRect rect;
        std::string label;
    };
    std::vector<View> allViews;
    std::vector<Control> controls;
    std::vector<Control> disabledControls;
    struct MenuItem {
        std::string window;
        QRect rect;
        bool enabled = false;
        std::string text;
    };
    std::vector<MenuItem> menuItems;
    // What the application's layout check finds wrong: window id -> fault.
    std::multimap<std::string, std::string> layoutFaults;
    int pointerShape = -1;  // Qt::CursorShape
    std::map<std::string, int> acted;
    std::map<std::string, std::string> fieldTexts;  // control id -> what the field holds
    // What the user met so far (UIProbe.h's "count" lines) and the last stored change and announcement.
    std::map<std::string, int> counts;
    std::string lastStored, lastAnnounced;
    int count(const std::string& what) const {
        auto it = counts.find(what);
        return it == counts.end() ? 0 : it->second;
    }

    const Window* window(const std::string& name) const {
        for (const auto& w : windows)
            if (w.name == name) return &w;
        return nullptr;
    }
    const Window* keyWindow() const {
        for (const auto& w : windows)
            if (w.key) return &w;
        return nullptr;
    }
    std::vector<Control> controlsIn(const std::string& windowName) const {
        const Window* w = window(windowName);
        std::vector<Control> out;
        if (!w) return out;
        for (const auto& c : controls)
            if (c.window == w->id) out.push_back(c);
        return out;
    }
    std::vector<std::string> faultsIn(const std::string& windowName) const {
        const Window* w = window(windowName);
        std::vector<std::string> out;
        if (!w) return out;
        for (auto [it, end] = layoutFaults.equal_range(w->id); it != end; ++it) out.push_back(it->second);
        return out;
    }
    // What the first text field of that name holds; nothing when none shows.
    std::optional<std::string> fieldText(const std::string& controlName) const {
        for (const auto& c : controls)
            if (c.role == "textField" && c.name == controlName)
                if (auto it = fieldTexts.find(c.id); it != fieldTexts.end()) return it->second;
        return std::nullopt;
    }
    int actedCount(const std::string& id) const {
        auto it = acted.find(id);
        return it == acted.end() ? 0 : it->second;
    }

    static ProbeState read(const std::filesystem::path& file) {
        ProbeState s;
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            for (std::size_t at = 0;;) {
                const auto tab = line.find('\t', at);
                f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
                if (tab == std::string::npos) break;
                at = tab + 1;
            }
            const auto num = [&](std::size_t i) { return i < f.size() ? std::atoi(f[i].c_str()) : 0; };
            const auto rectAt = [&](std::size_t i) { return QRect(num(i), num(i + 1), num(i + 2), num(i + 3)); };
            if (f[0] == "idle" && f.size() == 2) {
                s.valid = true;
                s.idle = f[1] == "1";
            } else if (f[0] == "focus" && f.size() == 8) {
                s.focus = {f[1], rectAt(2), f[6], f[7]};
            } else if (f[0] == "window" && f.size() == 9) {
                s.windows.push_back({f[1], f[2] == "1", rectAt(3), f[7], f[8]});
            } else if (f[0] == "view" && (f.size() == 7 || f.size() == 8)) {
                s.views.emplace(f[1], rectAt(3));
                s.viewWindows.emplace(f[1], f[2]);
                s.allViews.push_back({f[1], f[2], rectAt(3), f.size() == 8 ? f[7] : "-"});
            } else if (f[0] == "control" && f.size() == 10) {
                s.controls.push_back({f[1], f[2], rectAt(3), f[7], f[8], f[9]});
            } else if (f[0] == "disabledControl" && f.size() == 10) {
                s.disabledControls.push_back({f[1], f[2], rectAt(3), f[7], f[8], f[9]});
            } else if (f[0] == "layoutFault" && f.size() == 3) {
                s.layoutFaults.emplace(f[1], f[2]);
            } else if (f[0] == "menuItem" && f.size() == 8) {
                s.menuItems.push_back({f[1], rectAt(2), f[6] == "1", f[7]});
            } else if (f[0] == "pointer" && f.size() == 3) {
                s.pointerShape = num(1);
            } else if (f[0] == "acted" && f.size() == 3) {
                s.acted[f[1]] = num(2);
            } else if (f[0] == "fieldText" && f.size() == 3) {
                s.fieldTexts[f[1]] = f[2];
            } else if (f[0] == "count" && f.size() == 3) {
                s.counts[f[1]] = num(2);
            } else if (f[0] == "lastStored" && f.size() == 2) {
                s.lastStored = f[1];
            } else if (f[0] == "lastAnnounced" && f.size() == 2) {
                s.lastAnnounced = f[1];
            }
        }
        return s;
    }
};

class XServerTest : public RealAppTest {
protected:
    // The server's screen; the simulated Mac's unless a test needs another.
    virtual std::string screenSize() const { return "1512x982x24"; }
    void SetUp() override {
        RealAppTest::SetUp();
        xvfb_ = which("Xvfb");
        xdotool_ = which("xdotool");
        ASSERT_FALSE(xvfb_.empty()) << "Xvfb is missing: run scripts/install-deps";
        ASSERT_FALSE(xdotool_.empty()) << "xdotool is missing: run scripts/install-deps";
        std::filesystem::create_directories(root_ / "fb");
        ASSERT_TRUE(server_.start(xvfb_, root_ / "fb", screenSize())) << "Xvfb did not start";
        const std::string name = server_.display();
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(server_.socket()); })) << "Xvfb did not start on " << name;
        setenv("DISPLAY", name.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("QUILLMOOR_UI_PROBE", probeFile().c_str(), 1);
    }
    void TearDown() override {
        RealAppTest::TearDown();
        server_.stop();
        unsetenv("DISPLAY");
        unsetenv("QUILLMOOR_UI_PROBE");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    static std::string which(const std::string& tool) {
        for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
            const std::string path = std::string(dir) + tool;
            if (access(path.c_str(), X_OK) == 0) return path;
        }
        return "";
    }
    std::filesystem::path probeFile() const { return root_ / "ui-probe.txt"; }
    int xdotool(const std::string& args) { return runCommand(xdotool_ + " " + args).first; }
    static int runSim(const std::string& args) { return runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim " + args).first; }

    // Launches a returning user's application and waits for the status item.
    void launchAndWait() {
        // Past the first-run onboarding: its window would stand over the Settings window.
        Preferences::Defaults::standard()->set("onboardingCompleted", true);
        launch();
        ASSERT_TRUE(eventually([] { return countContaining("status: menu (native setup") > 0 && PidFile::read().has_value(); },
                               std::chrono::seconds(20)))
            << logText();
        ASSERT_TRUE(eventually([&] { return probe().valid; }, std::chrono::seconds(10))) << "the UI probe writes nothing";
    }
    // Waits until the launch has read the module switches: a switch stored
    // before that is taken as it was at launch (on, without asking for
    // access). The status item shows earlier; a Shortcuts request is
    // answered only once the launch is done.
    void waitUntilTheLaunchReadTheSwitches() {
        ASSERT_EQ(waitExit(launch({"--run-shortcut", "status"})), 0) << logText();
    }
    // A real click on the status item, which opens its menu.
    void openStatusMenu() {
        const size_t before = countContaining("status: menu (native attached");
        // The status item sits at the right end of the strip along the top.
        ASSERT_EQ(xdotool("mousemove --sync 1485 12 click 1"), 0);
        ASSERT_TRUE(eventually([&] { return countContaining("status: menu (native attached") > before; }, std::chrono::seconds(10)))
            << logText();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The Settings window through the status menu, as a user opens it.
    void openSettingsFromMenu() {
        ASSERT_NO_FATAL_FAILURE(openStatusMenu());
        const size_t before = countContaining("settings: window shown");
        // "Settings…" is the row above "Quit": up from the bottom.
        ASSERT_EQ(xdotool("key --delay 80 Up Up Return"), 0);
        ASSERT_TRUE(eventually([&] { return countContaining("settings: window shown") > before; }, std::chrono::seconds(10)))
            << logText();
        ASSERT_TRUE(eventually([&] { return probe().window("QuillmoorSettingsWindow") != nullptr; }, std::chrono::seconds(10)))
            << probeText();
    }
    static constexpr const char* settingsWindow = "QuillmoorSettingsWindow";
    // Opens the Settings window (again) through the application's own URL,
    // as a link would, unless it is key and idle already.
    void showSettings() {
        const auto ready = [&] {
            const ProbeState s = probe();
            const auto* w = s.window(settingsWindow);
            return w && w->key && s.idle;
        };
        if (ready()) return;
        EXPECT_EQ(waitExit(launch({"--open-url", "quillmoor://settings"})), 0);
        eventually(ready, std::chrono::seconds(15));
    }
    std::string settingsTitle() {
        const ProbeState s = probe();
        const auto* w = s.window(settingsWindow);
        return w ? w->title : "";
    }
    // Settings on the pane with this title, a module page left for the
    // catalog. The Modules intro a click replayed lies over the whole pane
    // and is closed first, as a user would close it.
    void showPane(const std::string& title) {
        showSettings();
        if (probe().views.count("modulesIntro")) {
            xdotool("key Escape");
            eventually([&] { return !probe().views.count("modulesIntro") && probe().idle; });
        }
        if (probe().views.count("modules-back")) clickTarget("modules-back");
        if (settingsTitle() != title)
            if (const auto row = sidebarRow(title)) click(row->rect.center().x(), row->rect.center().y());
        eventually([&] { return settingsTitle() == title && !probe().views.count("modules-back") && probe().idle; });
    }
    // The title of the module page on show (its switch's label, in lower
    // case), or empty.
    std::string modulePageShown() {
        const ProbeState s = probe();
        if (!s.valid || !s.idle) return "";
        for (const auto& c : s.controlsIn(settingsWindow))
            if (c.name == "module-page-switch") return QString::fromStdString(c.label).toLower().toStdString();
        return "";
    }
    // Settings on a module's page, found by its name (in lower case) in the
    // catalog's search field; a menu a token opened is closed first. The
    // search keeps the text of the last visit: until a slow build has taken
    // the new keystrokes, the card shows first where another card comes
    // next, and the click can open that one. Another module's page is left
    // for the catalog and the card sought again.
    void showModulePage(const std::string& moduleID, const std::string& name) {
        for (const auto& w : probe().windows)
            if (w.name == "QMenu" || w.name.find("Menu") != std::string::npos) {
                if (w.name == "QuillmoorMenuBarStrip") continue;
                xdotool("key Escape");
            }
        showSettings();
        // The Modules pane keeps its page while another pane shows.
        if (settingsTitle() != "Modules")
            if (const auto row = sidebarRow("Modules")) click(row->rect.center().x(), row->rect.center().y());
        eventually([&] { return settingsTitle() == "Modules" && probe().idle; });
        for (int attempt = 0; attempt < 3 && modulePageShown() != name; ++attempt) {
            showPane("Modules");
            EXPECT_EQ(searchModules(name), "");
            clickTarget("module-card-" + moduleID, firstCard("module-card-" + moduleID));
            eventually([&] { return !modulePageShown().empty(); }, std::chrono::seconds(10));
        }
    }
    // Waits until the windows are idle and the same windows show in two
    // reads 300 ms apart: a panel a click brings up comes a moment after it.
    void windowsSettled() {
        std::string last = "-";
        eventually([&] {
            const ProbeState s = probe();
            std::string now;
            for (const auto& w : s.windows) now += w.name + "\n";
            const bool same = s.idle && now == last;
            last = now;
            if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return same;
        });
    }
    // Held as a person holds it: the server repeats it until it is let go.
    void hold(const std::string& name, std::chrono::milliseconds span = std::chrono::milliseconds(1500)) {
        EXPECT_EQ(xdotool("keydown " + name), 0);
        std::this_thread::sleep_for(span);
        EXPECT_EQ(xdotool("keyup " + name), 0);
        std::this_thread::sleep_for(paced(std::chrono::milliseconds(500)));
    }
    // The sidebar row of a pane, as the probe names it.
    std::optional<ProbeState::Control> sidebarRow(const std::string& title) {
        for (const auto& c : probe().controlsIn(settingsWindow))
            if (c.name.find("RowView") != std::string::npos && c.label == title) return c;
        return std::nullopt;
    }
    // The pointer to the screen's bottom left corner, away from every window.
    // Xvfb moves it only once a client has a window (the application's menu
    // bar strip will do): checked and repeated.
    bool parkPointer() {
        return eventually([&] {
            xdotool("mousemove --sync 5 960");
            return runCommand(xdotool_ + " getmouselocation").second.rfind("x:5 y:960 ", 0) == 0;
        });
    }
    void click(int x, int y) {
        ASSERT_EQ(xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1"), 0);
    }

    // A row of an open menu (the status menu or one of its submenus), by its
    // text, clicked as a user does.
    void clickMenuItem(const std::string& text) {
        std::optional<ProbeState::MenuItem> row;
        eventually([&] {
            for (const auto& item : probe().menuItems)
                if (item.text == text && item.enabled) row = item;
            return row.has_value();
        });
        ASSERT_TRUE(row) << text << "\n" << probeText();
        click(row->rect.center().x(), row->rect.center().y());
    }

    ProbeState probe() const { return ProbeState::read(probeFile()); }
    std::string probeText() const {
        std::ifstream in(probeFile());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The named views on screen, while the windows are idle (no morph, fade
    // or reflow); empty while they are not.
    std::map<std::string, QRect> views() const {
        const ProbeState s = probe();
        return s.valid && s.idle ? s.views : std::map<std::string, QRect>{};
    }
    // The layout faults the application sees in a window now (texts cut off,
    // controls clipped), once the windows are idle; none while they are not.
    std::vector<std::string> layoutFaults(const std::string& windowName = "QuillmoorSettingsWindow") const {
        const ProbeState s = probe();
        return s.valid && s.idle ? s.faultsIn(windowName) : std::vector<std::string>{};
    }
    // Waits until `name` shows, the windows are idle and `also` holds of the views.
    QRect target(const std::string& name, const std::function<bool(const std::map<std::string, QRect>&)>& also = nullptr) {
        QRect found;
        const bool seen = eventually(
            [&] {
                const auto shown = views();
                auto it = shown.find(name);
                if (it == shown.end() || it->second.isEmpty() || (also && !also(shown))) return false;
                found = it->second;
                return true;
            },
            std::chrono::seconds(15));
        EXPECT_TRUE(seen) << "not on screen: " << name << "\n" << probeText();
        return found;
    }
    void clickTarget(const std::string& name, const std::function<bool(const std::map<std::string, QRect>&)>& also = nullptr) {
        const QRect r = target(name, also);
        ASSERT_FALSE(r.isEmpty()) << logText();
        ASSERT_NO_FATAL_FAILURE(click(r.center().x(), r.center().y()));
    }

    // True once `card` shows first among the module cards (top left). While
    // keystrokes typed into the search are still being handled the cards
    // reflow, so a card taken then can move from under the click; once it is
    // first, later keystrokes only narrow the results behind it.
    static std::function<bool(const std::map<std::string, QRect>&)> firstCard(const std::string& card) {
        return [card](const std::map<std::string, QRect>& views) {
            const QRect mine = views.at(card);
            return std::none_of(views.begin(), views.end(), [&](const auto& v) {
                return v.first.rfind("module-card-", 0) == 0 &&
                       (v.second.y() < mine.y() || (v.second.y() == mine.y() && v.second.x() < mine.x()));
            });
        };
    }
    // Types `typed` into the Modules search in place of what it held, and
    // waits until the application has every keystroke: until then the cards
    // show what the field held before, where the card a test looks for may
    // already be first, and the next keystroke moves it from under the click.
    // The field is emptied first, as it may already hold the same text.
    std::string searchModules(const std::string& typed) {
        const QRect search = target("modules-search");
        if (search.isEmpty()) return "no search field\n" + probeText();
        click(search.center().x(), search.center().y());
        const auto holds = [&](const std::string& text) {
            return eventually(
                [&] {
                    const ProbeState s = probe();
                    return s.idle && s.fieldText("QuillSearchField::SearchTextField") == text;
                },
                std::chrono::seconds(15));
        };
        xdotool("key ctrl+a BackSpace");
        if (!holds("")) return "the search was not emptied\n" + probeText();
        xdotool("type --delay 20 '" + typed + "'");
        return holds(typed) ? "" : "the search does not hold \u201C" + typed + "\u201D\n" + probeText();
    }
    // Opens a module's page from its card, found by typing `typed` into the Modules search.
    void openModuleFromSearch(const std::string& moduleID, const std::string& typed) {
        ASSERT_EQ(searchModules(typed), "");
        const std::string card = "module-card-" + moduleID;
        ASSERT_NO_FATAL_FAILURE(clickTarget(card, firstCard(card)));
    }

    // Xvfb's screen as it writes it to its frame-buffer file (XWD format).
    // The screen once it has stopped changing (windows settled, fades and
    // scrolls done): two reads 250 ms apart that agree, within 6 s, paced:
    // an instrumented build draws each frame of a fade slower. A caret
    // blinks every half second, so a read must take far less than that, in
    // an instrumented build too.
    QImage settledScreen() const {
        QImage last = screen();
        const int tries = 24 * pace;
        for (int i = 0; i < tries; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            QImage now = screen();
            if (!now.isNull() && now == last) return now;
            if (i == tries - 1) ADD_FAILURE() << "the screen kept changing, last within " << changedArea(last, now);
            last = std::move(now);
        }
        return last;
    }
    static std::string changedArea(const QImage& a, const QImage& b) {
        if (a.size() != b.size()) return "a screen of another size";
        QRect changed;
        for (int y = 0; y < a.height(); ++y) {
            const auto* ra = reinterpret_cast<const quint32*>(a.constScanLine(y));
            const auto* rb = reinterpret_cast<const quint32*>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x)
                if (ra[x] != rb[x]) changed |= QRect(x, y, 1, 1);
        }
        return std::to_string(changed.x()) + "," + std::to_string(changed.y()) + " " + std::to_string(changed.width()) + "x" +
               std::to_string(changed.height());
    }
    // Pixels that clearly differ between two shots of the screen within `area`.
    static int changedPixels(const QImage& a, const QImage& b, QRect area) {
        area = area.intersected(a.rect()).intersected(b.rect());
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                n += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60;
            }
        return n;
    }
    // The keyboard focus once the windows are idle and it stayed put over two reads.
    ProbeState::Focus settledFocus() {
        std::string last = "-";
        ProbeState::Focus now;
        eventually([&] {
            const ProbeState s = probe();
            now = s.focus;
            const std::string text = now.window + "\t" + now.name + "\t" + now.label + "\t" + std::to_string(now.rect.x()) + "," +
                                     std::to_string(now.rect.y()) + " " + std::to_string(now.rect.width()) + "x" +
                                     std::to_string(now.rect.height());
            const bool same = s.valid && s.idle && text == last;
            last = text;
            if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(120));
            return same;
        });
        return now;
    }
    QImage screen() const {
        std::ifstream in(root_ / "fb" / "Xvfb_screen0", std::ios::binary | std::ios::ate);
        if (!in) return {};
        std::vector<char> bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
        in.seekg(0);
        if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || bytes.size() < 100) return {};
        const auto field = [&](int i) { return qFromBigEndian<quint32>(bytes.data() + 4 * i); };
        const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7), bitsPerPixel = field(11),
                      bytesPerLine = field(12), ncolors = field(19);
        const std::size_t start = headerSize + 12 * static_cast<std::size_t>(ncolors);
        if (bitsPerPixel != 32 || start + static_cast<std::size_t>(bytesPerLine) * height > bytes.size()) return {};
        QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
        for (quint32 y = 0; y < height; ++y) {
            const char* row = bytes.data() + start + static_cast<std::size_t>(y) * bytesPerLine;
            auto* out = reinterpret_cast<quint32*>(image.scanLine(static_cast<int>(y)));
            for (quint32 x = 0; x < width; ++x) {
                const quint32 v = byteOrder == 0 ? qFromLittleEndian<quint32>(row + 4 * x) : qFromBigEndian<quint32>(row + 4 * x);
                out[x] = 0xff000000u | (v & 0xffffffu);
            }
        }
        return image;
    }

    // Waits until the probe shows the window idle with the same controls in
    // two reads in a row (a layout still settling moves them); its controls.
    // The reads are apart by more than a slow build's repaint, during which
    // the probe writes nothing and a scroll still under way reads as settled.
    std::vector<ProbeState::Control> settledControls(const std::string& windowName) {
        std::vector<ProbeState::Control> last;
        std::string lastText = "-";
        eventually(
            [&] {
                const ProbeState s = probe();
                if (!s.valid || !s.idle || !s.window(windowName)) return false;
                std::string text;
                last = s.controlsIn(windowName);
                for (const auto& c : last)
                    text += c.id + " " + std::to_string(c.rect.x()) + "," + std::to_string(c.rect.y()) + "," +
                            std::to_string(c.rect.width()) + "," + std::to_string(c.rect.height()) + "\n";
                const bool same = text == lastText;
                lastText = text;
                if (!same) std::this_thread::sleep_for(paced(std::chrono::milliseconds(150)));
                return same;
            },
            std::chrono::seconds(15));
        return last;
    }

    // The general click check over one window. `open` brings the window to
    // the state the sweep starts from; it is called before every click, so it
    // does nothing when the window is there already. `skip` names the
    // controls left out, each for a reason the caller states; `area`, when
    // given, the part of a control to click (what a user sees of one cut by
    // a scroll edge). Clicks the centre of every enabled control
    // the probe names in the window and waits for the control to act; a
    // click the busy machine lost is given once more. Returns one line per
    // control that did not act.
    std::vector<std::string> clickEveryControl(const std::string& windowName, const std::function<void()>& open,
                                               const std::function<bool(const ProbeState::Control&)>& skip = nullptr,
                                               const std::function<QRect(const ProbeState::Control&)>& area = nullptr) {
        std::vector<std::string> faults;
        open();
        const auto first = settledControls(windowName);
        if (first.empty()) {
            faults.push_back(windowName + ": no control named by the probe\n" + probeText());
            return faults;
        }
        std::set<std::string> done;
        for (const auto& planned : first) {
            // A sliver at a scroll edge is scrolled into view before a user clicks it.
            if (planned.rect.width() < 6 || planned.rect.height() < 6) continue;
            if ((skip && skip(planned)) || !done.insert(planned.key()).second) continue;
            // The control as it is now, by what it is: a click before may have
            // moved the window elsewhere or rebuilt its views.
            const auto find = [&](const std::vector<ProbeState::Control>& controls) -> std::optional<ProbeState::Control> {
                for (const auto& c : controls)
                    if (c.key() == planned.key()) return c;
                return std::nullopt;
            };
            open();
            const auto now = find(settledControls(windowName));
            if (!now) {
                faults.push_back(windowName + ": " + planned.describe() + " is not shown again after re-opening\n" + probeText());
                continue;
            }
            bool acted = false;
            const QPoint at = (area ? area(*now) : now->rect).center();
            for (int attempt = 0; attempt < 2 && !acted; ++attempt) {
                const int before = probe().actedCount(now->actingID());
                click(at.x(), at.y());
                acted = eventually([&] { return probe().actedCount(now->actingID()) > before; }, std::chrono::seconds(4));
            }
            if (!acted)
                faults.push_back(windowName + ": " + now->describe() + " did not act on a click at (" + std::to_string(at.x()) + ", " +
                                 std::to_string(at.y()) + ")");
        }
        return faults;
    }
    static std::string joined(const std::vector<std::string>& lines) {
        std::string out;
        for (const auto& l : lines) out += l + "\n";
        return out;
    }

    std::string xvfb_, xdotool_;
    Xvfb server_;
};
