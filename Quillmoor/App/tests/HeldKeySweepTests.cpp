// The held-key sweep, on a real X server, over the pages of the Settings
// window (the General and About panes, every module's page, the Modules
// intro's pages): every control that Tab reaches on them (found by walking
// the focus round, never listed by hand), and on each one Return, Enter
// and Space held for 1.5 s with the server's autorepeat. Each hold does one
// thing (the rules of HeldKeySweep.h): each setting stored once at most,
// one page moved, one menu opened with nothing chosen, an editor opened and
// left open. The pages are split into cases that run side by side, each
// with its own server and application.

#include "Quillmoor/App/tests/HeldKeySweep.h"
#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Inline/InlineCoach.h"

#include <QString>

#include <csignal>

namespace {

using namespace std::chrono_literals;

// A page of a window the sweep holds keys on.
struct Place {
    std::string name;
    std::string window;
    // Brings the page on screen, the focus anywhere in its window.
    std::function<void()> open;
    // The page is on screen now.
    std::function<bool()> here;
    // Whether a stop is the page's own; none takes every stop of the window.
    std::function<bool(const ProbeState::Focus&)> owns;
    // A page this Mac may not offer (a module it has no hardware for).
    bool mayBeAbsent = false;
};

// The Settings sidebar's rows are swept once, with the panes.
bool besideTheSidebar(const ProbeState::Focus& f) { return f.name.rfind("QuillSidebarTabs", 0) != 0; }

class HeldKeys : public XServerTest {
protected:
    struct Stop {
        std::string identity;
        QRect rect;
        bool unique = true;
        std::string describe;
        std::size_t index = 0;  // its place in the window's round of Tab stops
    };
    // Every Tab stop of the window the last walk met, the page's own or not.
    std::vector<Stop> round_;
    static std::string identity(const ProbeState::Focus& f) { return f.name + "\t" + f.label; }
    static std::string rectText(const QRect& r) {
        return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ") " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    }
    static bool isTextField(const std::string& name) { return name.find("QLineEdit") != std::string::npos || name.find("TextField") != std::string::npos; }

    // The focus after one Tab, once it has moved and come to rest.
    ProbeState::Focus tab() {
        const auto before = probe().focus;
        xdotool("key Tab");
        eventually([&] {
            const auto f = probe().focus;
            return identity(f) != identity(before) || f.rect != before.rect;
        }, 1s);
        return settledFocus();
    }

    // The Tab stops of the place in the order Tab reaches them, from where
    // the focus is until the walk comes round to a stop it has met.
    std::vector<Stop> walk(const Place& place, int limit = 140) {
        std::vector<Stop> stops;
        const ProbeState s = probe();
        const auto* w = s.window(place.window);
        if (!w) return stops;
        const std::string wid = w->id;
        std::set<std::string> seen;
        std::map<std::string, int> named;
        round_.clear();
        for (int i = 0; i < limit; ++i) {
            const auto now = tab();
            if (now.window != wid) break;
            if (!seen.insert(identity(now) + "\t" + rectText(now.rect)).second) break;
            ++named[identity(now)];
            const Stop stop{identity(now), now.rect, true, now.name + " \u201C" + now.label + "\u201D at " + rectText(now.rect),
                            round_.size()};
            round_.push_back(stop);
            if (!place.owns || place.owns(now)) stops.push_back(stop);
        }
        for (auto& stop : stops) stop.unique = named[stop.identity] == 1;
        for (auto& stop : round_) stop.unique = named[stop.identity] == 1;
        return stops;
    }

    // The stop of the round that has the focus now.
    std::optional<std::size_t> whereInRound() {
        const auto f = settledFocus();
        std::optional<std::size_t> best;
        int bestDistance = 0;
        for (const auto& stop : round_) {
            if (stop.identity != identity(f)) continue;
            const int d = std::abs(f.rect.x() - stop.rect.x()) + std::abs(f.rect.y() - stop.rect.y());
            if (!best || d < bestDistance) best = stop.index, bestDistance = d;
        }
        return best;
    }
    bool atStop(const Place& place, const Stop& stop) {
        if (!place.here()) return false;
        const auto f = settledFocus();
        if (identity(f) != stop.identity) return false;
        return stop.unique || (std::abs(f.rect.x() - stop.rect.x()) < 40 && std::abs(f.rect.y() - stop.rect.y()) < 40);
    }
    // The focus on the stop: where it is, or Tab from the page opened again.
    bool reach(const Place& place, const Stop& stop, std::size_t stops) {
        if (atStop(place, stop)) return true;
        // Once from where the focus is, once from the page opened again.
        for (int round = 0; round < 2; ++round) {
            if (round == 1 || !place.here()) place.open();
            giveKeysTo(place);
            // Straight there when the focus is on a stop of the round (one
            // Tab brings it there from a view that holds it unseen).
            auto from = whereInRound();
            if (!from && !round_.empty()) {
                tab();
                from = whereInRound();
            }
            if (from && !round_.empty()) {
                const std::size_t n = round_.size(), ahead = (stop.index + n - *from) % n;
                if (ahead > 0) {
                    std::string keys;
                    for (std::size_t i = 0; i < ahead; ++i) keys += " Tab";
                    xdotool("key --delay 40" + keys);
                }
                if (atStop(place, stop)) return true;
            }
            for (std::size_t i = 0; i < std::max(stops, round_.size()) + 2; ++i) {
                if (atStop(place, stop)) return true;
                tab();
            }
        }
        return atStop(place, stop);
    }

    static bool isMenu(const ProbeState::Window& w) { return w.name == "QMenu" || w.name == "QuillMenu"; }
    bool menuOpen() {
        const ProbeState s = probe();
        return std::any_of(s.windows.begin(), s.windows.end(), isMenu);
    }
    // Puts back what a hold opened: a menu, an editor, another window.
    void restore(const Place& place, const Stop& stop, const std::set<std::string>& windowsBefore) {
        for (int i = 0; i < 3 && menuOpen(); ++i) {
            xdotool("key Escape");
            eventually([&] { return !menuOpen(); }, 2s);
        }
        if (!isTextField(stop.identity) && isTextField(probe().focus.name)) {
            xdotool("key Escape");
            eventually([&] { return !isTextField(probe().focus.name); }, 2s);
        }
        for (int i = 0; i < 2; ++i) {
            const ProbeState s = probe();
            const auto* key = s.keyWindow();
            if (!key || windowsBefore.count(key->name) || key->name == "QuillmoorMenuBarStrip") break;
            xdotool("key ctrl+w");
            eventually([&] { const ProbeState now = probe(); const auto* k = now.keyWindow(); return !k || k->name != key->name; }, 3s);
        }
        giveKeysTo(place);
    }
    // Which window is key after another closed is not what is swept here:
    // a click on the top band of the page's window gives it the keys again.
    void giveKeysTo(const Place& place) {
        const ProbeState s = probe();
        const auto* w = s.window(place.window);
        if (!w || w->key) return;
        click(w->frame.center().x(), w->frame.top() + 12);
        eventually([&] { const ProbeState now = probe(); const auto* k = now.keyWindow(); return k && k->name == place.window; }, 3s);
    }
    // The probe's counts once they have stayed the same over two reads.
    ProbeState settledCounts() {
        ProbeState last = probe(), now;
        eventually([&] {
            std::this_thread::sleep_for(150ms);
            now = probe();
            const bool same = now.valid && now.idle && now.counts == last.counts;
            last = now;
            return same;
        }, 5s);
        return last;
    }

    // Every stop of every place, each key held once on it. One line per fault.
    std::vector<std::string> sweep(const std::vector<Place>& places, const std::function<bool(std::size_t)>& mine = nullptr) {
        std::vector<std::string> faults;
        const pid_t app = PidFile::read() ? PidFile::read()->pid : 0;
        for (const Place& place : places) {
            place.open();
            if (!eventually([&] { return place.here(); }, place.mayBeAbsent ? 5s : 15s)) {
                if (place.mayBeAbsent) std::printf("[ sweep ] %s: not offered here\n", place.name.c_str());
                else faults.push_back(place.name + ": did not come on screen\n" + probeText());
                continue;
            }
            const auto stops = walk(place);
            std::printf("[ sweep ] %s: %zu stops\n", place.name.c_str(), stops.size());
            std::fflush(stdout);
            if (stops.empty()) faults.push_back(place.name + ": Tab reaches no control\n" + probeText());
            for (std::size_t i = 0; i < stops.size(); ++i) {
                if (mine && !mine(i)) continue;
                const Stop& stop = stops[i];
                std::printf("[ sweep ]   %s (at %.0f s)\n", stop.describe.c_str(),
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count());
                std::fflush(stdout);
                ++controls_;
                for (const auto& key : HeldKeySweep::keys()) {
                    const std::string where = place.name + ": " + stop.describe + " \u00D7 " + key.name + " held: ";
                    if (!reach(place, stop, stops.size())) {
                        faults.push_back(where + "the focus did not come back to it\n" + probeText());
                        break;
                    }
                    const ProbeState before = settledCounts();
                    std::set<std::string> windows;
                    for (const auto& w : before.windows) windows.insert(w.name);
                    hold(key.x);
                    const ProbeState after = settledCounts();
                    if (app > 0 && kill(app, 0) != 0) {
                        faults.push_back(where + "the application ended");
                        return faults;
                    }
                    auto delta = HeldKeySweep::between(before.counts, after.counts, after.lastStored);
                    delta.isSetting = [](const std::string& key) { return settingKeys().count(key) > 0; };
                    for (const auto& f : HeldKeySweep::faults(delta)) faults.push_back(where + f);
                    ++holds_;
                    restore(place, stop, windows);
                }
            }
        }
        return faults;
    }
    // The settings the catalog's modules declare: their switches and their values.
    static const std::set<std::string>& settingKeys() {
        static const std::set<std::string> keys = [] {
            std::set<std::string> all;
            for (const auto& m : ModuleCatalog::shared().modules) {
                if (!m.enabledKey.empty()) all.insert(m.enabledKey);
                for (const auto& v : m.values) all.insert(v.key);
            }
            return all;
        }();
        return keys;
    }
    void report(const std::string& what) {
        std::printf("[ sweep ] %s: %d controls, %d holds\n", what.c_str(), controls_, holds_);
    }

    // A returning user past the intro, the sentence tip and the walkthroughs.
    // Reduce Motion is on: pages change at once, and the intro's showcase,
    // which would never let the windows be idle, stands still.
    static void settingsUser() {
        EXPECT_EQ(runSim("reduce-motion on"), 0);
        auto defaults = Preferences::Defaults::standard();
        defaults->set("modulesIntroSeen", true);
        defaults->set(InlineCoach::seenKey, true);
        for (const auto& m : ModuleCatalog::shared().modules) defaults->set("moduleWalkthroughSeen." + m.id, true);
        defaults->set("settingsSelectedTab", "about");
    }
    bool onPane(const std::string& title) {
        const ProbeState s = probe();
        const auto* w = s.window(settingsWindow);
        return w && w->title == title && !s.views.count("modules-back") && !s.views.count("modulesIntro");
    }
    // As showPane, where a hold may have left any page: nothing it finds
    // gone meanwhile is a failure (the sweep judges the page by `here`).
    void toPane(const std::string& title) {
        showSettings();
        if (probe().views.count("modulesIntro")) {
            xdotool("key Escape");
            eventually([&] { return !probe().views.count("modulesIntro") && probe().idle; }, 5s);
        }
        for (int i = 0; i < 3; ++i) {
            const auto v = probe().views;
            const auto back = v.find("modules-back");
            if (back == v.end()) break;
            click(back->second.center().x(), back->second.center().y());
            eventually([&] { return !probe().views.count("modules-back") && probe().idle; }, 5s);
        }
        if (settingsTitle() != title)
            if (const auto row = sidebarRow(title)) click(row->rect.center().x(), row->rect.center().y());
        eventually([&] { return onPane(title) && probe().idle; }, 5s);
    }
    Place pane(const std::string& title, std::function<bool(const ProbeState::Focus&)> owns = nullptr) {
        return {title, settingsWindow, [this, title] { toPane(title); }, [this, title] { return onPane(title); }, std::move(owns)};
    }
    static std::string lower(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }
    Place modulePage(const QuillModule& m) {
        const std::string id = m.id, name = lower(m.name);
        const auto open = [this, id, name] {
            // As showModulePage, but a card this Mac does not offer is no failure.
            for (int attempt = 0; attempt < 3 && modulePageShown() != name; ++attempt) {
                toPane("Modules");
                if (!eventually([&] { return views().count("modules-search") == 1; }, 5s) || !searchModules(name).empty()) continue;
                const std::string card = "module-card-" + id;
                QRect at;
                const auto find = [&](bool first) {
                    const auto v = views();
                    const auto it = v.find(card);
                    if (it == v.end() || (first && !firstCard(card)(v))) return false;
                    at = it->second;
                    return true;
                };
                if (!eventually([&] { return find(true); }, 4s) && !find(false)) continue;
                click(at.center().x(), at.center().y());
                eventually([&] { return !modulePageShown().empty(); }, 10s);
            }
        };
        return {m.name, settingsWindow, open,
                [this, name] { return modulePageShown() == name && !probe().views.count("modulesIntro"); }, besideTheSidebar, true};
    }
    // The intro on its page (0 to 2), replayed from the catalog's button.
    Place introPage(int page, const std::string& title) {
        return {"Modules intro, page " + std::to_string(page + 1), settingsWindow,
                [this, page] {
                    toPane("Modules");
                    for (const auto& c : settledControls(settingsWindow))
                        if (c.label == "Show the Modules intro") click(c.rect.center().x(), c.rect.center().y());
                    eventually([&] { return views().count("modulesIntro") == 1; });
                    for (int i = 0; i < page; ++i) {
                        for (const auto& c : settledControls(settingsWindow))
                            if (c.label == "Continue") click(c.rect.center().x(), c.rect.center().y());
                        std::this_thread::sleep_for(paced(600ms));
                    }
                },
                [this, title] {
                    const ProbeState s = probe();
                    return s.views.count("modulesIntro") && s.lastAnnounced == title;
                },
                nullptr};
    }

    int controls_ = 0, holds_ = 0;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// The General and About panes of the Settings window.
TEST_F(HeldKeys, AHeldKeyActsOnceOnEveryControlOfTheSettingsPanes) {
    settingsUser();
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    const auto faults = sweep({pane("General"), pane("About")});
    report("the General and About panes");
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

// Every module's page, a sixteenth of the catalog per case.
class HeldKeysOnModulePages : public HeldKeys, public ::testing::WithParamInterface<int> {};

TEST_P(HeldKeysOnModulePages, AHeldKeyActsOnceOnEveryControlOfEachModulePage) {
    constexpr int parts = 16;
    settingsUser();
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    std::vector<Place> places;
    const auto& modules = ModuleCatalog::shared().modules;
    for (std::size_t i = 0; i < modules.size(); ++i)
        if (static_cast<int>(i % parts) == GetParam() && modules[i].role == QuillModule::Role::module) places.push_back(modulePage(modules[i]));
    const auto faults = sweep(places);
    report("module pages, part " + std::to_string(GetParam()) + " (" + std::to_string(places.size()) + " pages)");
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

INSTANTIATE_TEST_SUITE_P(Parts, HeldKeysOnModulePages, ::testing::Range(0, 16));

// The Modules intro's three pages, replayed from the catalog; half a page's
// controls per case.
class HeldKeysOnTheIntro : public HeldKeys, public ::testing::WithParamInterface<int> {};

TEST_P(HeldKeysOnTheIntro, AHeldKeyActsOnceOnEveryControlOfTheModulesIntro) {
    const char* titles[] = {"Modules add one thing each", "Turn one on right here", "See what is on"};
    const int page = GetParam() / 2, half = GetParam() % 2;
    settingsUser();
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    const auto faults = sweep({introPage(page, titles[page])}, [half](std::size_t i) { return static_cast<int>(i % 2) == half; });
    report("the Modules intro, page " + std::to_string(page + 1) + ", half " + std::to_string(half + 1));
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

INSTANTIATE_TEST_SUITE_P(Pages, HeldKeysOnTheIntro, ::testing::Range(0, 6));

}  // namespace
