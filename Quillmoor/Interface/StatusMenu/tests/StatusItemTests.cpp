/*
 * Drives a StatusItemController with made-up clicks and appearance changes, and checks its
 * callbacks, menu, words and log lines. A click comes in through the strip, as a Qt mouse press on
 * the button, or through the global handler. A right click, control-click or option-click ends in
 * `quickToggle`, while a plain or shift-click opens the menu, which is refilled as it opens. One
 * click can arrive on two paths, so the controller drops repeats by event number and by time, and
 * the tests steer both. Set-up has to come before refreshes and clicks, and work left for the main
 * queue runs only while a test pumps it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Sim/Events.h"
#include "Platform/Workspace/Appearance.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"

namespace {

using Type = StatusClickEvent::Type;

// Holds one controller whose callbacks write to this object's counters. Those callbacks capture
// `this`, so the controller has to be gone before the fixture's own fields are.
class StatusItemTest : public StatusMenuTest::Fixture {
public:
    void SetUp() override {
        Fixture::SetUp();
        StatusItemController::Callbacks callbacks;
        callbacks.quickToggle = [this] { ++toggles; };
        callbacks.rebuildMenu = [this](QMenu& menu, const std::string& reason) {
            reasons.push_back(reason);
            // Each fill starts from an empty menu, so repeated fills do not pile up rows.
            menu.clear();
            menu.addAction("Arm for Next Close");
        };
        callbacks.menuDidClose = [this] { ++closes; };
        callbacks.appearanceChanged = [this] { ++appearanceChanges; };
        // This answer is where `active=false` in the expected log lines comes from.
        callbacks.isApplicationActive = [] { return false; };
        item = std::make_unique<StatusItemController>(callbacks);
        // The clock stands still until a test moves `now`, so the gaps between clicks are exact
        // and do not depend on how fast the test runs.
        item->uptime = [this] { return now; };
        item->setUp();
        // The `appearanceChanged` callback above merely counts and does not refresh, so the test
        // asks for the first refresh itself.
        item->refresh(StatusIconState::disarmed, {0.0, 0.62}, false);
    }
    void TearDown() override {
        // An open menu is hidden while the controller and its callbacks still exist, as closing
        // reports through `menuDidClose`.
        if (item && item->menu()) item->menu()->hide();
        item.reset();
        Fixture::TearDown();
    }

    // Makes a click that belongs to the strip's window, which the local handlers require. `number`
    // identifies the event and `timestamp` is its own time in seconds; neither moves `now`, so
    // tests that depend on timing advance both.
    StatusClickEvent click(Type type, Qt::KeyboardModifiers modifiers, std::int64_t number, double timestamp) const {
        return {type, modifiers, number, timestamp, item->strip()};
    }
    bool menuOpen() const { return item->menu()->isVisible(); }
    QPoint insideButton() const { return item->button()->frameOnScreen().center(); }

    std::unique_ptr<StatusItemController> item;
    double now = 100.0;
    int toggles = 0;
    int closes = 0;
    int appearanceChanges = 0;
    std::vector<std::string> reasons;
};

TEST_F(StatusItemTest, SetUpFillsTheMenuOnceAndPlacesTheStripAtTheTop) {
    // A single entry also shows that the refresh in SetUp does not refill the menu.
    EXPECT_EQ(reasons, std::vector<std::string>{"setup"});
    // Set-up accounts for the first report, so tests that count appearance changes start from 1:
    // one change gives 2.
    EXPECT_EQ(appearanceChanges, 1);
    EXPECT_EQ(item->strip()->geometry().top(), 0);
    EXPECT_EQ(item->strip()->height(), MenuBarStrip::stripHeight);
    // QRect's `right()` is the last column inside the rectangle, so being less than the width
    // means the button fits in the strip.
    EXPECT_TRUE(item->button()->geometry().right() < item->strip()->width());
    EXPECT_TRUE(item->button()->image());
}

TEST_F(StatusItemTest, ClickRouting) {
    const struct {
        const char* name;
        Type type;
        Qt::KeyboardModifiers modifiers;
        bool toggles;
        bool opensMenu;
    } table[] = {
        {"plain left click opens the menu", Type::leftMouseDown, Qt::NoModifier, false, true},
        {"control-click toggles without the menu", Type::leftMouseDown, Qt::ControlModifier, true, false},
        {"option-click toggles without the menu", Type::leftMouseDown, Qt::AltModifier, true, false},
        {"shift-click only opens the menu", Type::leftMouseDown, Qt::ShiftModifier, false, true},
        {"right click toggles without the menu", Type::rightMouseDown, Qt::NoModifier, true, false},
    };
    std::int64_t number = 1;
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        toggles = 0;
        reasons.clear();
        now += 10;  // beyond every de-duplication window
        // A new number and a time 10 seconds on, so no row can be taken for a repeat of the one
        // before.
        item->strip()->deliver(click(row.type, row.modifiers, number++, now));
        EXPECT_EQ(toggles, row.toggles ? 1 : 0);
        EXPECT_EQ(menuOpen(), row.opensMenu);
        // The menu is refilled with "attached" as it opens. A toggling click must leave it
        // untouched, so the list stays empty.
        EXPECT_EQ(reasons, row.opensMenu ? std::vector<std::string>{"attached"} : std::vector<std::string>{});
        // A menu left open would make `menuOpen()` true for the next row, whatever that click did.
        item->menu()->hide();
    }
}

TEST_F(StatusItemTest, MousePressesOnTheButtonTakeTheSamePaths) {
    const auto press = [this](Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        const QPointF at(4, 4);
        QMouseEvent event(QEvent::MouseButtonPress, at, item->button()->mapToGlobal(at), button, button, modifiers);
        // `sendEvent` delivers before it returns, so the results can be checked right after each
        // press.
        QApplication::sendEvent(item->button(), &event);
    };
    press(Qt::RightButton, Qt::NoModifier);
    EXPECT_EQ(toggles, 1);
    EXPECT_FALSE(menuOpen());
    // Moves past the repeat window; the control-click could otherwise be dropped as an echo of the
    // right click.
    now += 5;
    press(Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(toggles, 2);
    EXPECT_FALSE(menuOpen());
    // No time passes before this press: opening the menu is not held back by the toggle just
    // before it.
    press(Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(toggles, 2);
    EXPECT_TRUE(menuOpen());
    // The strip numbered the events itself.
    const auto lines = logLines("status: right-click");
    // The control-click is logged as a right-click too, while the plain press leaves no such line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[evt#1 "), std::string::npos);
    EXPECT_NE(lines[1].find("[evt#2 "), std::string::npos);
}

TEST_F(StatusItemTest, EventsOfOtherWindowsPassThrough) {
    QWidget other;
    // Both events would toggle if they belonged to the strip, so the window alone decides. The
    // handlers return false for a click they leave to others.
    StatusClickEvent event{Type::rightMouseDown, Qt::NoModifier, 5, 50.0, &other};
    EXPECT_FALSE(item->handleLocalRightMouseDown(event));
    event.type = Type::leftMouseDown;
    event.modifiers = Qt::ControlModifier;
    EXPECT_FALSE(item->handleLocalLeftMouseDown(event));
    EXPECT_EQ(toggles, 0);
    EXPECT_TRUE(logLines("status: right-click").empty());
}

TEST_F(StatusItemTest, GlobalMonitorCountsOnlyClicksOverTheButton) {
    // The global handler goes by where the pointer is, not by the event's window, which is the
    // strip in both calls here.
    item->mouseLocation = [] { return QPoint(-500, -500); };
    item->handleGlobalRightMouseDown(click(Type::rightMouseDown, Qt::NoModifier, 7, 50.0));
    EXPECT_EQ(toggles, 0);
    item->mouseLocation = [this] { return insideButton(); };
    // The same event 7 again. It must count now, so a click ignored for its place must not be
    // remembered as seen, or this one would be dropped as the same event.
    item->handleGlobalRightMouseDown(click(Type::rightMouseDown, Qt::NoModifier, 7, 50.0));
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(logLines("status: right-click"),
              std::vector<std::string>{"status: right-click (global monitor, active=false) [evt#7 ts=50.000]"});
}

TEST_F(StatusItemTest, OneClickThroughBothPathsTogglesOnceAndIsLogged) {
    item->mouseLocation = [this] { return insideButton(); };
    // Event 20 toggles. Event 21 comes 0.3 s later on the other path and is dropped as an echo.
    // Event 22, 1.2 s after the first, toggles again, and its second arrival is dropped for having
    // the same number. That makes two toggles but four log lines, since dropped clicks are logged
    // with the reason.
    item->strip()->deliver(click(Type::rightMouseDown, Qt::NoModifier, 20, 50.0));
    now += 0.3;
    item->handleGlobalRightMouseDown(click(Type::rightMouseDown, Qt::NoModifier, 21, 50.3));
    now += 0.9;
    item->handleGlobalRightMouseDown(click(Type::rightMouseDown, Qt::NoModifier, 22, 51.2));
    item->strip()->deliver(click(Type::rightMouseDown, Qt::NoModifier, 22, 51.2));
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(logLines("status: right-click"), (std::vector<std::string>{
        "status: right-click (local monitor, active=false) [evt#20 ts=50.000]",
        "status: right-click (global monitor, active=false, deduped(echo 300ms)) [evt#21 ts=50.300]",
        "status: right-click (global monitor, active=false) [evt#22 ts=51.200]",
        "status: right-click (local monitor, active=false, deduped(same event)) [evt#22 ts=51.200]",
    }));
}

TEST_F(StatusItemTest, AcceptedGlobalClickClosesAMenuItOpened) {
    item->strip()->deliver(click(Type::leftMouseDown, Qt::NoModifier, 30, 50.0));
    ASSERT_TRUE(menuOpen());
    item->mouseLocation = [this] { return insideButton(); };
    // Keeps the right click well clear of the left click that opened the menu.
    now += 5;
    // Closing the menu is part of accepting the click: `menuDidClose` runs once and the toggle
    // still happens.
    item->handleGlobalRightMouseDown(click(Type::rightMouseDown, Qt::NoModifier, 31, 55.0));
    EXPECT_FALSE(menuOpen());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(toggles, 1);
}

TEST_F(StatusItemTest, RefreshSetsImageWordsAndKeepsTheOldImageWhenNoneCanBeMade) {
    item->refresh(StatusIconState::armed, {1.0, 0.9}, true);
    EXPECT_EQ(item->accessibilityLabel(), "Quillmoor armed, keeping your Mac awake");
    EXPECT_EQ(item->toolTip(), item->accessibilityLabel());
    ASSERT_TRUE(item->button()->image());
    EXPECT_FALSE(item->button()->image()->isTemplate);
    // A copy of the picture as a value, so it can be compared after the button's image may have
    // been replaced.
    const QImage armed = item->button()->image()->pixels;

    StatusIcon::symbolAvailable = [](const std::string&) { return false; };
    // Without symbols no restore-pending image can be made. The words must still change, while the
    // button keeps its armed picture instead of going blank.
    item->refresh(StatusIconState::restorePending, {1.0, 0.9}, true);
    StatusIcon::symbolAvailable = [](const std::string&) { return true; };
    EXPECT_EQ(item->accessibilityLabel(), "Quillmoor could not restore lid sleep");
    EXPECT_EQ(item->button()->image()->pixels, armed);
}

TEST_F(StatusItemTest, AppearanceChangeAsksForARefresh) {
    EXPECT_FALSE(item->isDarkAppearance());
    item->strip()->setDarkAppearance(true);
    // Setting the same appearance again reports nothing: one report from set-up and one from the
    // change make 2.
    item->strip()->setDarkAppearance(true);
    EXPECT_TRUE(item->isDarkAppearance());
    EXPECT_EQ(appearanceChanges, 2);
}

// The strip is the Mac's menu bar: it takes the Mac's appearance at set-up
// and follows it, asking for a refresh so the halo follows too.
TEST_F(StatusItemTest, TheStripFollowsTheMacsAppearance) {
    Dispatch::TestLoop loop;  // the observer answers on the main queue
    // A change of appearance passes through simulated events, the main queue and Qt's events, so
    // each round runs all three. It returns as soon as the condition holds and gives up after 10
    // seconds, with one last check after the deadline.
    auto waitFor = [&loop](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            Sim::deliverPendingEvents();
            loop.runUntilIdle();
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    EXPECT_FALSE(item->isDarkAppearance());
    Workspace::setSystemAppearanceDark(true);
    EXPECT_TRUE(waitFor([&] { return item->isDarkAppearance(); }));
    EXPECT_EQ(appearanceChanges, 2);
    Workspace::setSystemAppearanceDark(false);
    EXPECT_TRUE(waitFor([&] { return !item->isDarkAppearance(); }));
    EXPECT_EQ(appearanceChanges, 3);

    // A strip made while the Mac is dark starts dark.
    Workspace::setSystemAppearanceDark(true);
    // No callback is set here, so set-up must cope with empty ones, even when it has a new
    // appearance to report.
    StatusItemController later({});
    later.setUp();
    EXPECT_TRUE(later.isDarkAppearance());
}

// What the launch puts off until the status item is up (the faces of the
// texts) runs after the strip's first paint, once; what is put off later
// runs soon.
TEST_F(StatusItemTest, WorkPutOffForTheStripRunsAfterItsFirstPaint) {
    Dispatch::TestLoop loop;  // the work runs on the main queue
    StatusItemController fresh({});
    fresh.setUp();  // shown, not painted before events run
    MenuBarStrip* strip = fresh.strip();
    int ran = 0;
    bool paintedBefore = false;
    strip->whenPainted([&] {
        ++ran;
        paintedBefore = strip->hasBeenPainted();
    });
    // Runs the main queue but no Qt events, so the strip cannot have painted yet and the work must
    // still be waiting.
    loop.runUntilIdle();
    EXPECT_EQ(ran, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ran == 0 && std::chrono::steady_clock::now() < deadline) {
        // Qt's events bring the paint first; the main queue then runs the work that the paint
        // released.
        QApplication::processEvents();
        loop.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(paintedBefore);
    // Another paint must not run the first work again, which the last check confirms.
    strip->repaint();
    int later = 0;
    strip->whenPainted([&] { ++later; });
    EXPECT_EQ(later, 0);  // not from inside the call
    // The strip has been painted already, so the work waits just for the next turn of the main
    // queue.
    loop.runUntilIdle();
    EXPECT_EQ(later, 1);
    EXPECT_EQ(ran, 1);
}

// A menu left to fill later is filled once: by `fillMenu`, or by the first
// opening before it, which then gets the set-up fill first.
TEST_F(StatusItemTest, AMenuLeftToFillLaterIsFilledOnceByWhicheverComesFirst) {
    for (const bool openedFirst : {false, true}) {
        std::vector<std::string> filled;
        StatusItemController::Callbacks callbacks;
        callbacks.rebuildMenu = [&](QMenu& menu, const std::string& reason) {
            filled.push_back(reason);
            menu.clear();
            menu.addAction("Arm for Next Close");
        };
        // Declared after `filled`, which its callbacks write to, so it is destroyed first in each
        // pass.
        StatusItemController later(callbacks);
        later.setUp(StatusItemController::MenuFill::later);
        EXPECT_TRUE(filled.empty()) << openedFirst;
        EXPECT_TRUE(later.menu()->actions().isEmpty()) << openedFirst;
        // Emitting the signal runs the opening path without putting a menu on screen.
        if (openedFirst) emit later.menu()->aboutToShow();
        later.fillMenu();
        later.fillMenu();
        // When the opening comes first it does the owed "setup" fill and then its own "attached"
        // one, so both `fillMenu` calls add nothing. Otherwise the first `fillMenu` does the
        // set-up fill and the second finds nothing left to do.
        const std::vector<std::string> expected =
            openedFirst ? std::vector<std::string>{"setup", "attached"} : std::vector<std::string>{"setup"};
        EXPECT_EQ(filled, expected) << openedFirst;
        emit later.menu()->aboutToShow();
        EXPECT_EQ(filled.back(), "attached") << openedFirst;
        EXPECT_EQ(std::count(filled.begin(), filled.end(), "setup"), 1) << openedFirst;
    }
}

}  // namespace
