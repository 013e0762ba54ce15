// Every window the application opens, on a real X server: a click at the
// centre of every enabled control the UI probe names makes that control act.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/CoreWLAN/CoreWLAN.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Interface/Survey/SurveyCoordinator.h"
#include "QuillmoorDesign/Inline/InlineCoach.h"
#include "QuillmoorModuleKit/tests/IconFixtures.h"
#include "QuillmoorModuleKit/tests/ModuleFixtures.h"

#include <atomic>

namespace {

class EveryControl : public XServerTest {
protected:
    static constexpr const char* permissionPanel = "PermissionGuidePanel";
    static constexpr int titleBand = 28;
};

// What a click would end or take away from the sweep; each is checked by its own test.
// The welcome guide opens a window of its own over the pane, in front of
// every control the sweep would click after it (the replay's own tests drive it).
bool endsTheApplication(const ProbeState::Control& c) {
    return c.label.find("Quit") != std::string::npos || c.name == "about-guide-button";
}

TEST_F(EveryControl, EachSettingsPaneActsOnEveryClick) {
    Preferences::Defaults::standard()->set("modulesIntroSeen", true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    std::vector<std::string> faults;
    for (const std::string pane : {"General", "About"}) {
        const auto found = clickEveryControl(settingsWindow, [&] { showPane(pane); }, endsTheApplication);
        faults.insert(faults.end(), found.begin(), found.end());
    }
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

// The popups under the status item: the refused arm's, which any click
// dismisses, and the interrupted session's with its "Dismiss" button (the
// one popup with a footer button the application shows: no session is ever
// paused for a display, so the paused popup never comes up).
TEST_F(EveryControl, EachPopupActsOnEveryClick) {
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    const auto shown = [&](const std::string& title) {
        const ProbeState s = probe();
        const auto* w = s.window("QuillmoorPopup");
        return w && w->title == title;
    };
    std::vector<std::string> faults;
    int checked = 0;
    ASSERT_EQ(runSim("fail displays.list"), 0);
    const std::string refused = "Displays could not be checked";
    // The layout check of each popup as it first shows: texts whole, the button inside.
    const auto layoutOf = [&](const std::string& title) {
        eventually([&] { return shown(title) && probe().idle; });
        for (const auto& f : layoutFaults("QuillmoorPopup")) faults.push_back(title + ": layout: " + f);
    };
    auto found = clickEveryControl("QuillmoorPopup", [&] {
        if (shown(refused)) return;
        openStatusMenu();
        // "Arm for Next Close" heads the menu of a disarmed Mac.
        xdotool("key --delay 80 Down Return");
        EXPECT_TRUE(eventually([&] { return shown(refused); })) << probeText();
        if (!checked++) layoutOf(refused);
    });
    faults.insert(faults.end(), found.begin(), found.end());
    // Each click dismissed the popup it landed on.
    EXPECT_TRUE(eventually([&] { return !probe().window("QuillmoorPopup"); })) << probeText();
    ASSERT_EQ(runSim("fail clear displays.list"), 0);

    ASSERT_TRUE(armByLink());
    const std::string interrupted = "Quillmoor session interrupted";
    checked = 0;
    found = clickEveryControl("QuillmoorPopup", [&] {
        if (shown(interrupted)) return;
        // Another program puts the armed Mac to sleep; the popup comes with the wake.
        EXPECT_EQ(runSim("sleep --requester " + std::to_string(::getpid())), 0);
        EXPECT_EQ(runSim("wake"), 0);
        EXPECT_TRUE(eventually([&] { return shown(interrupted); })) << probeText() << logText();
        if (!checked++) layoutOf(interrupted);
    });
    faults.insert(faults.end(), found.begin(), found.end());
    EXPECT_TRUE(eventually([&] { return !probe().window("QuillmoorPopup"); })) << probeText();
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

// Each page of the first-run onboarding, reached as a user reaches it:
// Return moves on, Escape goes back. "Done" on the last page comes last of
// all (it ends the onboarding and closes the window).
TEST_F(EveryControl, EachOnboardingPageActsOnEveryClick) {
    firstRun_ = true;
    launch();
    ASSERT_TRUE(eventually([] { return logged("onboarding gate shown"); }, std::chrono::seconds(20))) << logText();
    const std::vector<std::string> pages = {"Quillmoor", "Help improve Quillmoor", "Hold Option, close the lid", "Press Option + Option",
                                            "The screen goes dark", "Quillmoor lives up here"};
    const auto pageShown = [&]() -> int {
        const ProbeState s = probe();
        const auto* w = s.window("OnboardingWindow");
        if (!w || !s.idle) return -1;
        const auto at = std::find(pages.begin(), pages.end(), w->title);
        return at == pages.end() ? -1 : static_cast<int>(at - pages.begin());
    };
    std::vector<std::string> faults;
    for (int page = 0; page < static_cast<int>(pages.size()); ++page) {
        const auto open = [&] {
            for (int step = 0; step < 12; ++step) {
                int now = -1;
                eventually([&] { return (now = pageShown()) >= 0; });
                if (now == page || now < 0) return;
                xdotool(now < page ? "key Return" : "key Escape");
                eventually([&] { return pageShown() != now; });
            }
        };
        // The layout check too: every text whole or elided, every control shown.
        open();
        eventually([&] { return probe().idle; });
        for (const auto& f : layoutFaults("OnboardingWindow")) faults.push_back(pages[page] + ": layout: " + f);
        const auto found = clickEveryControl("OnboardingWindow", open);
        for (const auto& f : found) faults.push_back(pages[page] + ": " + f);
    }
    EXPECT_TRUE(eventually([&] { return !probe().window("OnboardingWindow"); })) << "Done left the window open\n" << probeText();
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

// A module's page: its link back, its switch and every token of its
// sentence. The walkthrough button opens a sheet over the page (its own
// tests drive the sheet); the sentence's one-time tip is seen (any click
// ends it, so it is never there again to be clicked).
TEST_F(EveryControl, AModulePageActsOnEveryClick) {
    auto defaults = Preferences::Defaults::standard();
    defaults->set("modulesIntroSeen", true);
    defaults->set(InlineCoach::seenKey, true);
    for (const auto& m : ModuleCatalog::shared().modules) defaults->set("moduleWalkthroughSeen." + m.id, true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    const auto faults = clickEveryControl(
        settingsWindow, [&] { showModulePage("lowPowerWhileClosed", "low power while closed"); },
        [](const ProbeState::Control& c) { return endsTheApplication(c) || c.label == "Show Walkthrough"; });
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

// The catalog in sweeps, each within a test's time: the cards themselves
// (each opens its page, left again before the next click), the switches
// on the cards, and the rest (search field, intro button, All/On filter).
// Walkthroughs are seen: a first opening's sheet would cover the pane.
class CatalogSweep : public EveryControl, public ::testing::WithParamInterface<const char*> {};

TEST_P(CatalogSweep, TheModulesCatalogActsOnEveryClick) {
    auto defaults = Preferences::Defaults::standard();
    defaults->set("modulesIntroSeen", true);
    for (const auto& m : ModuleCatalog::shared().modules) defaults->set("moduleWalkthroughSeen." + m.id, true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    // "cards@N": the catalog scrolled down N wheel notches first, as a user
    // scrolls to the cards below the fold.
    const std::string param = GetParam();
    const std::string part = param.substr(0, param.find('@'));
    const int notches = param.find('@') == std::string::npos ? 0 : std::atoi(param.c_str() + param.find('@') + 1);
    const auto kind = [](const ProbeState::Control& c) -> std::string {
        if (c.name.rfind("module-card-", 0) == 0) return "cards";
        if (c.role == "checkBox") return "switches";
        return "rest";
    };
    // The catalog's scroll position, as the top of the grid's first row
    // shows it once the windows are idle and it stays put.
    const auto gridTop = [&]() -> std::optional<int> {
        std::optional<int> last, now;
        const bool still = eventually([&] {
            const ProbeState s = probe();
            const auto it = s.views.find("moduleGridRow");
            if (!s.idle || it == s.views.end()) return false;
            const bool same = last && *last == it->second.top();
            last = now = it->second.top();
            if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(120));
            return same;
        });
        return still ? now : std::nullopt;
    };
    // One wheel notch, seen to move the catalog (a notch a busy server lost
    // is sent again); false when the catalog is at its end.
    const auto turn = [&](int button) {
        const auto before = gridTop();
        for (int attempt = 0; attempt < 3; ++attempt) {
            xdotool("click " + std::to_string(button));
            if (eventually([&] { return gridTop() != before; }, std::chrono::milliseconds(600))) return true;
        }
        return false;
    };
    std::optional<int> atTop, landed;
    std::size_t guidesSeen = 0;
    // Scrolls to the top and N notches down, where the first opening landed.
    // The first opening goes notch by notch, each one checked; the later ones
    // scroll in bursts (a burst's notches are at times lost on their way
    // through the server) and then put right notch by notch.
    const auto scrollDown = [&]() -> bool {
        // The wheel turns what lies under the pointer: a point of the pane
        // that no other window of the application (a permission panel over
        // the window) covers.
        const QRect window = target(settingsWindow);
        const ProbeState s = probe();
        const auto covered = [&](QPoint p) {
            for (const auto& w : s.windows)
                if (w.name != settingsWindow && w.frame.contains(p)) return true;
            return false;
        };
        QPoint at(window.left() + 180 + (window.width() - 180) / 2, window.center().y());
        for (int y = window.top() + 80; covered(at) && y < window.bottom() - 20; y += 20) at.setY(y);
        if (covered(at)) return false;
        xdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()));
        // A fresh launch shows the catalog at its top.
        if (!atTop) atTop = gridTop();
        xdotool("click --repeat 40 --delay 5 4");
        if (!eventually([&] { return gridTop() == atTop; }, std::chrono::seconds(3)) && !(turn(4) && gridTop() == atTop)) return false;
        if (!landed) {
            for (int n = 0; n < notches && turn(5); ++n) {}
            landed = gridTop();
            return landed.has_value();
        }
        xdotool("click --repeat " + std::to_string(notches) + " --delay 10 5");
        for (int step = 0; step < 12; ++step) {
            const auto now = gridTop();
            if (!now) return false;
            if (*now == *landed) return true;
            if (!turn(*now > *landed ? 5 : 4)) return false;
        }
        return false;
    };
    // The filter back on All: a selected segment does nothing on a click
    // (the probe lists only the others), so "On" is clickable again.
    const auto openCatalog = [&] {
        showPane("Modules");
        const auto all = [&]() -> std::optional<ProbeState::Control> {
            for (const auto& c : probe().controlsIn(settingsWindow))
                if (c.role == "segment" && c.label.rfind("All", 0) == 0) return c;
            return std::nullopt;
        };
        if (const auto segment = all()) {
            click(segment->rect.center().x(), segment->rect.center().y());
            eventually([&] { return !all() && probe().idle; });
        }
        // The permission panel a switch brought up (a moment after its click)
        // lies over the catalog: an ask is answered "Not Now" and a guide
        // closed by its cross first, as a user would before going on.
        // A guide shows its panel only once System Settings has come up,
        // which can take longer than the windows' settling: a guide the log
        // says opened since the last look is waited for.
        const auto closePanel = [&] {
            windowsSettled();
            const std::string log = logText();
            std::size_t guides = 0;
            for (const char* opened : {"permission guide opened", "permission guide: first ask"})
                for (auto at = log.find(opened); at != std::string::npos; at = log.find(opened, at + 1)) ++guides;
            const auto answer = [&]() -> std::optional<ProbeState::Control> {
                for (const auto& c : probe().controlsIn(permissionPanel))
                    if (c.label == "Not Now" || c.label == "Close") return c;
                return std::nullopt;
            };
            if (guides > guidesSeen) eventually([&] { return answer().has_value(); }, paced(std::chrono::milliseconds(5000)));
            guidesSeen = guides;
            // A click while the panel still fades in can be lost: given again.
            for (int attempt = 0; attempt < 3; ++attempt) {
                const auto control = answer();
                if (!control) break;
                click(control->rect.center().x(), control->rect.center().y());
                if (eventually([&] { return !probe().window(permissionPanel) && probe().idle; }, paced(std::chrono::milliseconds(3000)))) break;
            }
        };
        if (notches == 0) return closePanel();
        for (int attempt = 0; attempt < 3; ++attempt) {
            closePanel();
            if (scrollDown()) return;
        }
        ADD_FAILURE() << "the catalog does not land " << notches << " notches down (at " << landed.value_or(-1) << ")\n" << probeText();
    };
    // Scrolled, a card cut by the pane's edges is clicked at the centre of
    // what shows of it below the title bar band, as a user clicks what they
    // see, and the switch on it when the switch shows whole; a strip too thin
    // to aim at, and a cut switch, are left to the position that shows them whole.
    const auto shownPart = [&](const ProbeState::Control& c) -> std::optional<QRect> {
        if (notches == 0) return c.rect;
        const ProbeState s = probe();
        for (const auto& card : s.controls) {
            if (card.name.rfind("module-card-", 0) != 0 || card.label != c.label) continue;
            const auto it = s.views.find(card.name);
            if (it == s.views.end() || it->second == card.rect) return c.rect;
            const int belowBand = target(settingsWindow).top() + titleBand;
            if (c.name != card.name) {
                // The switch on a cut card, when the switch itself shows whole
                // (as large as the largest switch shown) below the band.
                QSize whole;
                for (const auto& other : s.controls)
                    if (other.role == c.role && other.rect.width() * other.rect.height() > whole.width() * whole.height())
                        whole = other.rect.size();
                return c.rect.size() == whole && c.rect.top() >= belowBand ? std::optional<QRect>(c.rect) : std::nullopt;
            }
            const QRect part = card.rect.intersected(QRect(card.rect.left(), belowBand, card.rect.width(), card.rect.bottom() - belowBand + 1));
            return part.height() >= 24 ? std::optional<QRect>(part) : std::nullopt;
        }
        return c.rect;
    };
    const auto faults = clickEveryControl(
        settingsWindow, openCatalog,
        [&](const ProbeState::Control& c) {
            return endsTheApplication(c) || kind(c) != part || c.name.find("RowView") != std::string::npos || !shownPart(c);
        },
        [&](const ProbeState::Control& c) { return shownPart(c).value_or(c.rect); });
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

INSTANTIATE_TEST_SUITE_P(Parts, CatalogSweep, ::testing::Values("cards", "switches", "rest", "cards@4", "cards@8", "switches@8", "cards@16",
                                                                "switches@16", "cards@24", "switches@24", "cards@32", "switches@32",
                                                                "cards@40", "switches@40"));

// The acquisition survey, offered once per user: a chip answers it and
// closes it, so every click is given a fresh survey, the application
// relaunched for a user it has not yet asked. Each answer is checked by what
// the user gets: the answer kept (no survey service is set here, so it waits
// for the next launch's resend) and the window gone. "Somewhere else" opens
// the detail row instead, whose "Send" sends it. Half the answers per part,
// each within a test's time.
class SurveySweep : public EveryControl, public ::testing::WithParamInterface<int> {
protected:
    static constexpr const char* surveyWindow = "AcquisitionSurveyWindow";
    // The survey as a user sees it first: the application relaunched with
    // the survey not yet offered, unless a fresh one shows already.
    void offerAfresh() {
        const ProbeState s = probe();
        if (const auto* w = s.window(surveyWindow); w && s.idle && askedAfresh_) return;
        if (!children_.empty()) quitApp(children_.back());
        // The probe file still shows the quit instance's survey: gone, so
        // that only the new instance's counts.
        std::filesystem::remove(probeFile());
        auto defaults = Preferences::Defaults::standard();
        defaults->set("modulesIntroSeen", true);
        defaults->set(SurveyStore::offeredKey, false);
        SurveyStore(defaults).setPending(std::nullopt);
        // A returning user whom the survey has not yet asked: the fixture's
        // launch marks it offered for everyone else.
        firstRun_ = true;
        ASSERT_NO_FATAL_FAILURE(launchAndWait());
        EXPECT_TRUE(eventually([&] { return probe().window(surveyWindow) && probe().idle; }, std::chrono::seconds(20)))
            << "no survey offered\n" << probeText() << logText();
        askedAfresh_ = true;
    }
    // The survey closed itself with this answer kept; "" when it did.
    std::string answered(const SurveySubmission& expected) {
        askedAfresh_ = false;
        std::string fault;
        if (!eventually([&] { return !probe().window(surveyWindow); }, std::chrono::seconds(10))) fault += " the survey stayed open;";
        const auto kept = SurveyStore(Preferences::Defaults::standard()).pending();
        if (!kept || !(*kept == expected))
            fault += " kept " + (kept ? kept->answer : std::string("nothing")) + " instead of " + expected.answer + ";";
        if (!Preferences::Defaults::standard()->boolForKey(SurveyStore::offeredKey)) fault += " not marked offered;";
        return fault;
    }
    bool askedAfresh_ = false;
};

TEST_P(SurveySweep, TheSurveyActsOnEveryClick) {
    const auto& answers = SurveyAnswer::allCases();
    const auto answerOf = [&](const ProbeState::Control& c) -> std::optional<SurveyAnswer> {
        for (const auto& a : answers)
            if (a.title() == c.label) return a;
        return std::nullopt;
    };
    // This part's answers: the first or the second half in declaration order.
    const auto mine = [&](const SurveyAnswer& a) {
        const auto at = std::find(answers.begin(), answers.end(), a) - answers.begin();
        return (at < static_cast<long>(answers.size()) / 2) == (GetParam() == 0);
    };
    std::vector<std::string> faults;
    std::set<std::string> seen;
    // After each click, what the user got from it.
    std::optional<SurveyAnswer> clicked;
    const auto check = [&] {
        if (!clicked) return;
        const SurveyAnswer a = *clicked;
        clicked.reset();
        if (a == SurveyAnswer::Case::other) {
            // The detail row shows and nothing is sent yet.
            const bool shown = eventually([&] {
                for (const auto& c : probe().controlsIn(surveyWindow))
                    if (c.label == "Send") return true;
                return false;
            });
            if (!shown || SurveyStore(Preferences::Defaults::standard()).pending())
                faults.push_back(a.title() + ": no detail row, or an answer sent at once");
            askedAfresh_ = false;
            return;
        }
        if (const auto f = answered(SurveySubmission(a, std::nullopt)); !f.empty()) faults.push_back(a.title() + ":" + f);
    };
    const auto open = [&] {
        check();
        offerAfresh();
    };
    auto found = clickEveryControl(
        surveyWindow, open,
        [&](const ProbeState::Control& c) {
            const auto a = answerOf(c);
            // The survey shows nothing else to click before an answer.
            if (!a && seen.insert("?" + c.label).second) faults.push_back(c.describe() + ": not an answer the sweep knows");
            if (!a || !mine(*a)) return true;
            seen.insert(c.label);
            return false;
        },
        [&](const ProbeState::Control& c) {
            clicked = answerOf(c);
            return c.rect;
        });
    check();
    faults.insert(faults.end(), found.begin(), found.end());
    for (const auto& a : answers)
        if (mine(a) && !seen.count(a.title())) faults.push_back(a.title() + ": no chip the probe names");

    // "Send" of the detail row, shown by "Somewhere else".
    if (GetParam() == 1) {
        const auto withDetailRow = [&] {
            if (!askedAfresh_ || !probe().window(surveyWindow)) offerAfresh();
            for (const auto& c : probe().controlsIn(surveyWindow))
                if (c.label == "Send") return;
            for (const auto& c : settledControls(surveyWindow))
                if (answerOf(c) == SurveyAnswer(SurveyAnswer::Case::other)) click(c.rect.center().x(), c.rect.center().y());
        };
        found = clickEveryControl(surveyWindow, withDetailRow, [](const ProbeState::Control& c) { return c.label != "Send"; });
        faults.insert(faults.end(), found.begin(), found.end());
        if (const auto f = answered(SurveySubmission(SurveyAnswer(SurveyAnswer::Case::other), std::nullopt)); !f.empty())
            faults.push_back("Send:" + f);
    }
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
}

INSTANTIATE_TEST_SUITE_P(Halves, SurveySweep, ::testing::Values(0, 1));


// The keyboard over every window the application opens, keys as the X
// server's keyboard sends them: Tab walks every control with its focus shown
// and comes back to where it began; the application's shortcuts (Ctrl+Q,
// Ctrl+W, Ctrl+M, Ctrl+F, Ctrl+comma) and a held Escape or Return do what
// the window is for and nothing else; the application answers afterwards.
// One launch per group of windows.
class EveryWindowKeys : public EveryControl {
protected:
    void press(const std::string& keys) {
        ASSERT_EQ(xdotool("key " + keys), 0);
        std::this_thread::sleep_for(paced(std::chrono::milliseconds(250)));
    }
    static std::string rectText(const QRect& r) {
        return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ") " + std::to_string(r.width()) + "x" + std::to_string(r.height());
    }
    static std::string describe(const ProbeState::Focus& f) { return f.name + " \u201C" + f.label + "\u201D at " + rectText(f.rect); }
    // Presses Tab until the focus is back where the walk began (the focus
    // the window had, else the first stop Tab reached). Every stop must show
    // that it has the focus: the pixels around it change as the focus comes.
    // One line per fault.
    std::vector<std::string> tabWalk(const std::string& windowName, int limit = 90) {
        std::vector<std::string> faults;
        const ProbeState shown = probe();
        const auto* window = shown.window(windowName);
        if (!window) return {windowName + ": not on screen\n" + probeText()};
        const std::string wid = window->id;
        const auto identity = [](const ProbeState::Focus& f) { return f.window + "\t" + f.name + "\t" + f.label + "\t" + rectText(f.rect); };
        const auto sameControl = [](const std::string& a, const std::string& b) {
            return !b.empty() && a.substr(0, a.rfind('\t')) == b.substr(0, b.rfind('\t'));
        };
        const auto first = settledFocus();
        std::string start = first.window == wid ? identity(first) : "", previous = start;
        QImage before = screen();
        for (int i = 0; i < limit; ++i) {
            // No fixed pause after the key: the focus leaving its stop shows
            // the window took it (a lone stop keeps it for a second), which
            // keeps a long walk short where every key is slow.
            const std::string pressedOn = identity(probe().focus);
            EXPECT_EQ(xdotool("key Tab"), 0);
            eventually([&] { return identity(probe().focus) != pressedOn; }, std::chrono::seconds(1));
            auto now = settledFocus();
            std::this_thread::sleep_for(paced(std::chrono::milliseconds(150)));
            QImage after = screen();
            // A pane still scrolling the stop into view moved it meanwhile:
            // its place and look are taken once it has come to rest.
            for (int look = 0; look < 5; ++look) {
                const auto rested = settledFocus();
                if (rested.rect == now.rect) break;
                now = rested;
                std::this_thread::sleep_for(paced(std::chrono::milliseconds(150)));
                after = screen();
            }
            if (now.window != wid) {
                faults.push_back(windowName + ": Tab took the focus out of the window (to " + describe(now) + ")");
                return faults;
            }
            const std::string id = identity(now);
            // The same control moved (the pane scrolled it into view) is the same stop, its focus already shown.
            if (id != previous && sameControl(id, previous)) {
                if (start == previous) start = id;
                previous = id;
                before = after;
                continue;
            }
            // A stop under a panel of the application (one that never takes
            // the keyboard) is hidden from the user as everything there is.
            const ProbeState s = probe();
            const bool covered = std::any_of(s.windows.begin(), s.windows.end(), [&](const auto& w) {
                return w.id != wid && w.name != "QuillmoorMenuBarStrip" && w.frame.intersects(now.rect);
            });
            // A stop the pane scrolled onto the very spot of the one before
            // looks as that focused stop did.
            const bool samePlace = !previous.empty() && previous.substr(previous.rfind('\t') + 1) == rectText(now.rect);
            if (id != previous && !covered && !samePlace && changedPixels(before, after, now.rect.adjusted(-6, -6, 6, 6)) < 12)
                faults.push_back(windowName + ": the Tab stop " + describe(now) + " shows no focus");
            if (start.empty()) start = id;
            else if (id == start) return faults;
            previous = id;
            before = after;
        }
        faults.push_back(windowName + ": Tab did not come back to where it began in " + std::to_string(limit) + " presses");
        return faults;
    }
    static void add(std::vector<std::string>& faults, const std::string& where, const std::vector<std::string>& found) {
        for (const auto& f : found) faults.push_back(where + ": " + f);
    }
    // The named view holds the keyboard focus.
    bool focusIn(const std::string& view) {
        return eventually([&] {
            const ProbeState s = probe();
            const auto it = s.views.find(view);
            return it != s.views.end() && !s.focus.window.empty() && it->second.contains(s.focus.rect.center());
        });
    }
    int cardsShown() {
        int n = 0;
        for (const auto& [name, r] : views()) n += name.rfind("module-card-", 0) == 0;
        return n;
    }
    // The catalog's first card: the top row's leftmost.
    std::string firstCardShown() {
        std::string found;
        QRect best;
        for (const auto& [name, r] : views())
            if (name.rfind("module-card-", 0) == 0 && (found.empty() || r.y() < best.y() || (r.y() == best.y() && r.x() < best.x()))) {
                found = name;
                best = r;
            }
        return found;
    }
    // A returning user past the Modules intro, the sentence tip and the walkthroughs, Settings on About.
    static void settingsUser() {
        auto defaults = Preferences::Defaults::standard();
        defaults->set("modulesIntroSeen", true);
        defaults->set(InlineCoach::seenKey, true);
        for (const auto& m : ModuleCatalog::shared().modules) defaults->set("moduleWalkthroughSeen." + m.id, true);
        defaults->set("settingsSelectedTab", "about");
    }
    // The catalog's filter set to the segment of this title by a click on it
    // (the probe lists the segments not selected).
    void filterTo(const std::string& title) {
        const auto segment = [&]() -> std::optional<ProbeState::Control> {
            for (const auto& c : probe().controlsIn(settingsWindow))
                if (c.role == "segment" && c.label.rfind(title, 0) == 0) return c;
            return std::nullopt;
        };
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto c = segment();
            if (!c) break;
            click(c->rect.center().x(), c->rect.center().y());
            if (eventually([&] { return !segment() && probe().idle; })) break;
        }
        EXPECT_FALSE(segment()) << "the filter did not go to " << title << "\n" << probeText();
    }
    // A click on the sidebar row: the user puts the focus on the sidebar.
    void clickSidebar(const std::string& title) {
        const auto row = sidebarRow(title);
        ASSERT_TRUE(row) << title << "\n" << probeText();
        click(row->rect.center().x(), row->rect.center().y());
        std::this_thread::sleep_for(paced(std::chrono::milliseconds(300)));
    }
};

// A user-written module in the kit's folder, loaded as the application starts.
void writeUserModule(const std::filesystem::path& kit) {
    const auto folder = kit / "modules" / "render-watch";
    writeFile(folder / "module.json", validManifest("render-watch"));
    writeFile(folder / "icon.txt", Canvas::good().text());
}

// Tab over each pane of the Settings window, a built-in module page of each
// kind of sentence (a list of numbers, plain numbers) and a user module's
// page. One launch per walk, so that each walk keeps within a test's time
// even where an instrumented build makes every key slow.
struct SettingsWalk {
    std::string name;
    std::string pane;  // a pane of the sidebar, or none for a module page
    std::string moduleID, typed;
};

void PrintTo(const SettingsWalk& walk, std::ostream* out) { *out << walk.name; }

class SettingsTabWalk : public EveryWindowKeys, public ::testing::WithParamInterface<SettingsWalk> {};

TEST_P(SettingsTabWalk, TabWalksEverySettingsPaneAndModulePage) {
    const auto started = std::chrono::steady_clock::now();
    const SettingsWalk& walk = GetParam();
    settingsUser();
    writeUserModule(root_ / "data" / "Quillmoor" / "Modules");
    Preferences::Defaults::standard()->set("moduleWalkthroughSeen.custom.render-watch", true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    std::vector<std::string> faults;
    if (!walk.pane.empty()) {
        showPane(walk.pane);
        add(faults, walk.pane, tabWalk(settingsWindow));
    } else {
        showModulePage(walk.moduleID, walk.typed);
        add(faults, walk.typed, tabWalk(settingsWindow));
    }
    EXPECT_EQ(waitExit(launch({"--run-shortcut", "status"})), 0) << logText();
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
    std::printf("[ timing ] Tab over the Settings window (%s) took %.1f s\n", walk.name.c_str(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

INSTANTIATE_TEST_SUITE_P(Walks, SettingsTabWalk,
                         ::testing::Values(SettingsWalk{"General", "General", "", ""}, SettingsWalk{"Modules", "Modules", "", ""},
                                           SettingsWalk{"About", "About", "", ""},
                                           SettingsWalk{"KeepAwake", "", "keepAwake", "keep awake"},
                                           SettingsWalk{"CleaningLock", "", "cleaningLock", "cleaning lock"},
                                           SettingsWalk{"RenderWatch", "", "custom.render-watch", "render watch"}),
                         [](const ::testing::TestParamInfo<SettingsWalk>& info) { return info.param.name; });

// The Settings window's keys: typed letters, the shortcuts, Escape and Return held.
TEST_F(EveryWindowKeys, TheSettingsWindowsKeysDoWhatItIsForAndNothingElse) {
    const auto started = std::chrono::steady_clock::now();
    settingsUser();
    // A module that is on keeps its card while the filter shows only those.
    Preferences::Defaults::standard()->set("cleaningLockEnabled", true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    std::vector<std::string> faults;
    const auto title = [&] { return settingsTitle(); };

    // Opened, the window keys the letters to nothing: the sidebar's
    // type-select waits for the user to put the focus there.
    showSettings();
    eventually([&] { return title() == "About"; });
    press("g");
    press("m");
    if (title() != "About") faults.push_back("a letter typed into the window as it opened switched the pane to " + title());
    // Minimise and the Settings shortcut do nothing here.
    for (const char* shortcut : {"ctrl+m", "ctrl+comma"}) {
        press(shortcut);
        const ProbeState s = probe();
        const auto* w = s.window(settingsWindow);
        if (!w || !w->key || title() != "About") faults.push_back(std::string(shortcut) + " changed the window\n" + probeText());
    }


    // Tab from the All / On filter goes to the catalog's first card, whatever card was opened last.
    showModulePage("lowPowerWhileClosed", "low power while closed");
    showPane("Modules");
    clickTarget("modules-search");
    press("ctrl+a BackSpace");
    eventually([&] { return probe().idle && cardsShown() > 2; });
    for (const char* filter : {"On", "All"}) filterTo(filter);
    const std::string expected = firstCardShown();
    press("Tab");
    if (!focusIn(expected)) faults.push_back("Tab after the filter did not go to the first card " + expected + " but to " + describe(probe().focus));

    // Ctrl+F reaches the search from the catalog with the focus on the
    // sidebar, and from a module page; Escape, from the sidebar, clears a
    // search and goes back from a page.
    showPane("Modules");
    clickSidebar("Modules");
    press("ctrl+f");
    if (!focusIn("modules-search")) faults.push_back("Ctrl+F on the catalog did not reach the search: " + describe(probe().focus));
    ASSERT_EQ(xdotool("type --delay 30 zqzq"), 0);
    eventually([&] { return probe().idle && cardsShown() == 0; });
    // Settings asked for again while it shows (a link, the menu's row)
    // leaves the focus where the user put it.
    const std::size_t shown = countContaining("settings: window shown");
    EXPECT_EQ(waitExit(launch({"--open-url", "quillmoor://settings"})), 0);
    eventually([&] { return countContaining("settings: window shown") > shown; });
    std::this_thread::sleep_for(paced(std::chrono::milliseconds(300)));
    if (!focusIn("modules-search"))
        faults.push_back("Settings asked for again took the focus from the search to " + describe(probe().focus));
    clickSidebar("Modules");
    hold("Escape");
    if (!eventually([&] { return cardsShown() > 2; })) faults.push_back("Escape from the sidebar did not clear the search");
    if (title() != "Modules") faults.push_back("a held Escape on the catalog switched the pane to " + title());
    showModulePage("keepAwake", "keep awake");
    press("ctrl+f");
    if (!focusIn("modules-search") || probe().views.count("modules-back"))
        faults.push_back("Ctrl+F on a module page did not reach the catalog's search: " + describe(probe().focus));
    showModulePage("keepAwake", "keep awake");
    clickSidebar("Modules");
    hold("Escape");
    if (!eventually([&] { return probe().idle && !probe().views.count("modules-back") && probe().views.count("modules-search"); }))
        faults.push_back("a held Escape from the sidebar did not go back from the module page");
    // Held Return on the sidebar picks nothing.
    hold("Return");
    if (title() != "Modules" || probe().views.count("modules-back")) faults.push_back("a held Return on the sidebar changed the pane");

    // Ctrl+W closes the window; the application answers; Ctrl+Q quits it cleanly.
    press("ctrl+w");
    if (!eventually([&] { return !probe().window(settingsWindow); })) faults.push_back("Ctrl+W left the window open");
    EXPECT_EQ(waitExit(launch({"--run-shortcut", "status"})), 0) << logText();
    // Opened again, the sidebar the user had focused before the close waits
    // for the user once more: letters switch no pane.
    showSettings();
    press("g");
    if (title() != "Modules") faults.push_back("a letter typed into the window opened again switched the pane to " + title());
    const pid_t app = PidFile::read() ? PidFile::read()->pid : 0;
    press("ctrl+q");
    int signal = 0;
    const auto it = std::find(children_.begin(), children_.end(), app);
    if (it != children_.end()) {
        EXPECT_EQ(waitExit(app, signal), 0) << "signal " << signal << "\n" << logText();
    }
    EXPECT_TRUE(logged("clean exit")) << logText();
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
    std::printf("[ timing ] the Settings window's keys took %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// The first-run onboarding and the survey that waits for it: Tab on the
// first page, Escape and Return held (autorepeat on) move one page at most
// per press as the footer's keys do, Ctrl+M and Ctrl+comma do nothing,
// and the finale's "Done" through Return leaves the survey on screen to be
// walked in its turn.
TEST_F(EveryWindowKeys, TheOnboardingAndTheSurvey) {
    const auto started = std::chrono::steady_clock::now();
    firstRun_ = true;
    launch();
    ASSERT_TRUE(eventually([] { return logged("onboarding gate shown"); }, std::chrono::seconds(20))) << logText();
    ASSERT_TRUE(eventually([&] { return probe().window("OnboardingWindow") && probe().idle; })) << probeText();
    std::vector<std::string> faults;
    const auto page = [&] {
        const ProbeState s = probe();
        const auto* w = s.window("OnboardingWindow");
        return w ? w->title : std::string();
    };
    add(faults, "onboarding", tabWalk("OnboardingWindow"));
    for (const char* shortcut : {"ctrl+m", "ctrl+comma", "ctrl+f"}) {
        press(shortcut);
        if (page() != "Quillmoor") faults.push_back(std::string("onboarding: ") + shortcut + " left the first page for \u201C" + page() + "\u201D");
    }
    hold("Escape");  // on the first page: nothing to go back to
    if (page() != "Quillmoor") faults.push_back("onboarding: a held Escape on the first page left it for \u201C" + page() + "\u201D");
    for (int i = 0; i < 5; ++i) press("Return");
    if (!eventually([&] { return page() == "Quillmoor lives up here"; })) faults.push_back("onboarding: Return did not reach the finale");
    press("Return");  // "Done"
    if (!eventually([&] { return !probe().window("OnboardingWindow"); })) faults.push_back("onboarding: Done left the window open");
    if (!eventually([&] { return probe().window("AcquisitionSurveyWindow") && probe().idle; }, std::chrono::seconds(15)))
        faults.push_back("the survey was not offered after the onboarding\n" + probeText());
    else {
        // The grid has the focus from the start, ringless: the first Tab shows it.
        const QImage before = screen();
        press("Tab");
        const auto focus = settledFocus();
        std::this_thread::sleep_for(paced(std::chrono::milliseconds(150)));
        if (changedPixels(before, screen(), focus.rect.adjusted(-6, -6, 6, 6)) < 12)
            faults.push_back("survey: the first Tab shows no focus (on " + describe(focus) + ")");
        add(faults, "survey", tabWalk("AcquisitionSurveyWindow"));
        for (const char* shortcut : {"ctrl+m", "ctrl+comma", "ctrl+f"}) press(shortcut);
        if (!probe().window("AcquisitionSurveyWindow")) faults.push_back("survey: a shortcut closed it");
        hold("Escape");
        if (!eventually([&] { return !probe().window("AcquisitionSurveyWindow"); })) faults.push_back("survey: Escape did not end it");
    }
    EXPECT_EQ(waitExit(launch({"--run-shortcut", "status"})), 0) << logText();
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
    std::printf("[ timing ] the onboarding's and the survey's keyboard walk took %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// The cleaning cover owns the keyboard: Tab stays on it, no shortcut acts
// (Ctrl+Q, Ctrl+W, Ctrl+M, Ctrl+F, Ctrl+comma), a held Return does
// nothing, and a held Escape ends the lock; a popup under the status item
// takes no key of the window beneath. The application answers afterwards.
TEST_F(EveryWindowKeys, TheCleaningCoverAndThePopups) {
    const auto started = std::chrono::steady_clock::now();
    auto defaults = Preferences::Defaults::standard();
    defaults->set("cleaningLockEnabled", true);
    defaults->set("cleaningLockSeconds", 180);
    defaults->set("cleaningLockEscHoldSeconds", 2);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    std::vector<std::string> faults;
    ASSERT_NO_FATAL_FAILURE(openStatusMenu());
    std::optional<ProbeState::MenuItem> row;
    eventually([&] {
        for (const auto& item : probe().menuItems)
            if (item.text == "Lock for Cleaning") row = item;
        return row.has_value();
    });
    ASSERT_TRUE(row) << probeText();
    click(row->rect.center().x(), row->rect.center().y());
    ASSERT_TRUE(eventually([] { return logged("cleaning lock: cover up for 180 s, Esc hold 2 s"); })) << logText();
    const auto covered = [&] {
        const ProbeState s = probe();
        return s.keyWindow() && s.keyWindow()->name == "QuillmoorCleaningCover";
    };
    ASSERT_TRUE(eventually(covered)) << probeText();
    // Tab is one more key the cover swallows: the focus stays on it.
    press("Tab");
    if (!covered() || probe().focus.name != "CleaningLockCoverView") faults.push_back("cover: Tab took the focus off it: " + describe(probe().focus));
    for (const char* shortcut : {"ctrl+q", "ctrl+w", "ctrl+m", "ctrl+f", "ctrl+comma"}) {
        press(shortcut);
        if (!covered() || countContaining("cleaning lock: cover down") > 0) faults.push_back(std::string("cover: ") + shortcut + " acted");
    }
    hold("Return");
    if (!covered() || countContaining("cleaning lock: cover down") > 0) faults.push_back("cover: a held Return acted");
    ASSERT_EQ(xdotool("keydown Escape"), 0);
    if (!eventually([] { return logged("cleaning lock: cover down (escHeld)"); }, std::chrono::seconds(10)))
        faults.push_back("cover: a held Escape did not end the lock");
    xdotool("keyup Escape");

    // The refused arm's popup: the keys go on to nothing of it and it stays until clicked or timed out.
    ASSERT_EQ(runSim("fail displays.list"), 0);
    ASSERT_NO_FATAL_FAILURE(openStatusMenu());
    ASSERT_EQ(xdotool("key --delay 80 Down Return"), 0);
    if (eventually([&] { return probe().window("QuillmoorPopup") != nullptr; })) {
        for (const char* shortcut : {"ctrl+w", "ctrl+m", "ctrl+f", "ctrl+comma", "Tab", "Return"}) press(shortcut);
        hold("Escape");
    } else {
        faults.push_back("popup: the refused arm showed none\n" + probeText());
    }
    ASSERT_EQ(runSim("fail clear displays.list"), 0);
    EXPECT_EQ(waitExit(launch({"--run-shortcut", "status"})), 0) << logText();
    EXPECT_FALSE(logged("clean exit"));
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
    std::printf("[ timing ] the cover's and the popups' keyboard walk took %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// The windows that never take the keyboard: a popup under the status item,
// the lid's closing overlay and the permission ask panel. While one shows
// the Settings window beneath stays key and its keys do what they do
// without it: Tab walks it, Ctrl+F reaches its search, Escape clears the
// search or goes back from a page, Ctrl+W closes it. A held Escape or
// Return ends no popup and presses no Allow; the application answers
// afterwards. The ask panel comes from the second launch on.
TEST_F(EveryWindowKeys, ThePanelsThatNeverTakeTheKeyboard) {
    const auto started = std::chrono::steady_clock::now();
    settingsUser();
    ASSERT_TRUE(CoreWLAN::setKnownNetworks({"Home"}));
    ASSERT_TRUE(CoreWLAN::join("Home"));
    auto defaults = Preferences::Defaults::standard();
    defaults->set("armOnWifiNetwork", "Home");
    defaults->set("settingsSelectedTab", "modules");
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    quitApp(children_.back());
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    std::vector<std::string> faults;
    const auto settingsKey = [&] {
        const ProbeState s = probe();
        return s.keyWindow() && s.keyWindow()->name == settingsWindow && s.focus.window == s.keyWindow()->id;
    };
    const auto searchClearedByEscape = [&](const std::string& where) {
        press("ctrl+f");
        if (!focusIn("modules-search")) faults.push_back(where + ": Ctrl+F did not reach the search: " + describe(probe().focus));
        ASSERT_EQ(xdotool("type --delay 30 zqzq"), 0);
        if (!eventually([&] { return probe().idle && cardsShown() == 0; })) faults.push_back(where + ": the search took no letters");
        press("Escape");
        if (!eventually([&] { return probe().idle && cardsShown() > 2; })) faults.push_back(where + ": Escape did not clear the search");
    };

    // The refused arm's popup over the catalog.
    showPane("Modules");
    ASSERT_EQ(runSim("fail displays.list"), 0);
    ASSERT_NO_FATAL_FAILURE(openStatusMenu());
    ASSERT_EQ(xdotool("key --delay 80 Down Return"), 0);
    const auto popupShown = [&] { return probe().window("QuillmoorPopup") != nullptr; };
    if (!eventually(popupShown)) {
        faults.push_back("popup: the refused arm showed none\n" + probeText());
    } else {
        if (!eventually(settingsKey)) faults.push_back("popup: the Settings window beneath is not key\n" + probeText());
        hold("Escape");
        hold("Return");
        if (!popupShown()) faults.push_back("popup: a held Escape or Return closed it");
        if (settingsTitle() != "Modules") faults.push_back("popup: a held key switched the pane beneath to " + settingsTitle());
        searchClearedByEscape("popup");
        press("ctrl+w");
        if (!eventually([&] { return !probe().window(settingsWindow); })) faults.push_back("popup: Ctrl+W left the window beneath open");
        const ProbeState shown = probe();  // the window points into it
        if (const auto* w = shown.window("QuillmoorPopup")) click(w->frame.center().x(), w->frame.center().y());
        if (!eventually([&] { return !popupShown(); })) faults.push_back("popup: a click did not dismiss it");
    }
    ASSERT_EQ(runSim("fail clear displays.list"), 0);

    // The lid's overlay while the lid closes with Option held. It keeps
    // moving, down and part way up again (Option held, reopening does not
    // end the gesture), until the keys are done: a lid slowed to the pace of
    // an instrumented build would read as one resting mid-way, which ends
    // the overlay whatever the keys do.
    showPane("Modules");
    ASSERT_EQ(runSim("keys option-left"), 0);
    std::this_thread::sleep_for(paced(std::chrono::milliseconds(250)));
    std::atomic<bool> keysDone = false;
    std::thread lid([&keysDone] {
        runSim("lid move 110 60 --over 3");
        while (!keysDone) {
            runSim("lid move 60 100 --over 3");
            if (!keysDone) runSim("lid move 100 60 --over 3");
        }
    });
    if (!eventually([] { return countContaining("gesture overlay: activated renderer=unified window=true") > 0; }))
        faults.push_back("overlay: it did not show\n" + logText());
    else {
        if (!settingsKey()) faults.push_back("overlay: it took the keyboard\n" + probeText());
        press("Tab");
        if (!settingsKey()) faults.push_back("overlay: Tab left the Settings window");
        searchClearedByEscape("overlay");
        if (countContaining("gesture overlay: activated") != 1 || countContaining("gesture overlay: watchdog fired") > 0)
            faults.push_back("overlay: a key ended or restarted it\n" + logText());
    }
    keysDone = true;
    lid.join();
    runSim("keys");
    runSim("lid angle 110");
    eventually([] { return !flagSet(); }, std::chrono::seconds(15));

    // The Location ask panel over Arm on a Wi-Fi Network's page.
    showPane("Modules");
    ASSERT_NO_FATAL_FAILURE(openModuleFromSearch("armOnWifi", "wi-fi"));
    eventually([&] { return probe().idle && probe().views.count("module-page-switch"); });
    for (int attempt = 0; attempt < 4 && !probe().window(permissionPanel); ++attempt) {
        clickTarget("module-page-switch");
        eventually([&] { return probe().window(permissionPanel) != nullptr; }, std::chrono::seconds(3));
    }
    if (!probe().window(permissionPanel)) {
        faults.push_back("panel: the ask panel did not show\n" + probeText() + logText());
    } else {
        if (!eventually(settingsKey)) faults.push_back("panel: the Settings window beneath is not key\n" + probeText());
        add(faults, "panel over the page", tabWalk(settingsWindow));
        hold("Return");
        if (CoreLocation::promptShowing()) faults.push_back("panel: a held Return pressed Allow");
        for (const char* shortcut : {"ctrl+m", "ctrl+comma"}) press(shortcut);
        hold("Escape");
        if (!eventually([&] { return probe().idle && !probe().views.count("modules-back"); }))
            faults.push_back("panel: Escape did not go back from the page beneath");
        if (!probe().window(permissionPanel)) faults.push_back("panel: a key closed it");
        searchClearedByEscape("panel");
        // It stands over the window it came from, and goes with it.
        press("ctrl+w");
        if (!eventually([&] { return !probe().window(settingsWindow); })) faults.push_back("panel: Ctrl+W left the window beneath open");
        if (!eventually([&] { return !probe().window(permissionPanel); })) faults.push_back("panel: it stayed after its window closed");
        if (CoreLocation::promptShowing()) faults.push_back("panel: a key raised the Mac's prompt");
    }
    EXPECT_EQ(waitExit(launch({"--run-shortcut", "status"})), 0) << logText();
    EXPECT_TRUE(faults.empty()) << joined(faults) << logText();
    std::printf("[ timing ] the keyboard under the popup, the overlay and the panel took %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace
