// The permission guide's decision and flows, its tick, the System Settings
// window tracker and the three placements, on a scripted world.

#include "Quillmoor/Interface/Permissions/PermissionGuide.h"
#include "Quillmoor/Interface/Permissions/tests/PermissionTestSupport.h"

#include "Platform/Time/Clock.h"
#include "Platform/WindowServer/WindowList.h"

#include <QWidget>

#include <algorithm>

namespace {

using PermissionTest::Fixture;
using Sim::Json;

// Each edge is checked by itself, so a failure names the one that is off. The tolerance only
// absorbs floating-point rounding.
void expectRect(const QRectF& got, const QRectF& want) {
    EXPECT_NEAR(got.x(), want.x(), 1e-9);
    EXPECT_NEAR(got.y(), want.y(), 1e-9);
    EXPECT_NEAR(got.width(), want.width(), 1e-9);
    EXPECT_NEAR(got.height(), want.height(), 1e-9);
}

// One 1,512 x 982 screen with a 25-point menu bar, in upward coordinates.
GuideScreen laptop() { return {QRectF(0, 0, 1512, 982), QRectF(0, 0, 1512, 957)}; }

// Coordinates run upward, so a panel 10 points below a window standing at 600 has its own bottom
// at 600 - 10 - 132 = 458. The screen is 1,400 high here so that the tall cases, whose windows
// reach 600 + 700 = 1,300, fit on it.
TEST(Placements, AgainstSystemSettings) {
    const std::vector<GuideScreen> screens{{QRectF(0, 0, 1512, 1400), QRectF(0, 0, 1512, 1375)}};
    struct Case {
        const char* what;
        QRectF settings;
        QRectF panel;
    };
    // The edge cases run into the limits: at the left the content centre is -300 + 175 + 162.5 =
    // 37.5, which would put a 400-wide panel at -162.5, so it stops at 8. At the right it would
    // start at 1,437.5 and stops at 1,104. At the bottom 0 - 10 - 132 would lie off the screen, so
    // the panel stands at 14 instead.
    const std::vector<Case> cases = {
        // Sidebar 180, content 820 wide centred at 690: 620 wide, 10 below.
        {"high on a tall screen", QRectF(100, 600, 1000, 700), QRectF(690 - 310, 600 - 10 - 132, 620, 132)},
        {"touching the bottom", QRectF(100, 0, 1000, 700), QRectF(690 - 310, 14, 620, 132)},
        // Sidebar 175, content 325 centred at 100 + 175 + 162.5.
        {"narrow", QRectF(100, 600, 500, 700), QRectF(437.5 - 200, 458, 400, 132)},
        // Pushed right to 8 points inside the screen's left edge.
        {"at the left edge", QRectF(-300, 600, 500, 700), QRectF(8, 458, 400, 132)},
        {"at the right edge", QRectF(1300, 600, 500, 700), QRectF(1512 - 8 - 400, 458, 400, 132)},
    };
    for (const auto& c : cases) {
        // Names the case in any failure, since expectRect reports the same lines for all of them.
        SCOPED_TRACE(c.what);
        expectRect(placementAgainst(c.settings, screens), c.panel);
    }
}

TEST(Placements, NearAWindowAndOnTheScreen) {
    const std::vector<GuideScreen> screens{laptop()};
    // Centred on the window both ways: the middle of (100, 300, 800 x 500) is (500, 550), and the
    // panel is 620 x 132.
    expectRect(placementNear(QRectF(100, 300, 800, 500), screens), QRectF(500 - 310, 550 - 66, 620, 132));
    // Kept inside vertically too.
    expectRect(placementNear(QRectF(100, -100, 300, 150), screens), QRectF(50, 8, 400, 132));
    // The window's middle is at 975, so the panel would span 909 to 1,041. The limit is 8 points
    // under the menu bar, not the screen's top: 957 - 8 = 949, which puts the bottom at 817.
    expectRect(placementNear(QRectF(100, 900, 300, 150), screens), QRectF(50, 957 - 8 - 132, 400, 132));
    // With no window to go by, the panel is 504 wide and centred in the area below the menu bar,
    // so its middle is at 957 / 2 = 478.5 and not at 491.
    expectRect(*placementOnScreen(laptop()), QRectF(756 - 252, 478.5 - 66, 504, 132));
    EXPECT_FALSE(placementOnScreen(std::nullopt));
}

// The window server as the tracker reads it.
struct WindowServerScript {
    // The process that counts as System Settings. Scripted windows must carry this pid to be
    // found.
    std::vector<int32_t> pids{700};
    Json windows = Json::array();
    // Window bounds count down from the top of the first screen; this height is what turns them
    // into upward coordinates.
    std::optional<double> height = 1000;
    // The two kinds of read are counted apart, so a test can tell a look at one known window from
    // a walk through the whole list.
    int singleReads = 0;
    int fullReads = 0;

    // The callbacks hold a pointer to this script and read its fields at each call. A test can
    // therefore change the windows between two lookups, but the script must stay in place and
    // outlive the tracker that uses it.
    SystemSettingsWindow::Tracker::Environment environment() {
        SystemSettingsWindow::Tracker::Environment env;
        env.windowList = [this](uint32_t option, uint32_t id) -> std::optional<Json> {
            if (option & WindowServer::kCGWindowListOptionIncludingWindow) {
                ++singleReads;
                Json one = Json::array();
                for (const auto& w : windows)
                    if (w.value(WindowServer::kCGWindowNumber, 0u) == id) one.push_back(w);
                // A window that is gone gives an empty array, not nullopt: the read itself
                // succeeded and found nothing.
                return one;
            }
            ++fullReads;
            return windows;
        };
        env.settingsPids = [this] { return pids; };
        env.firstScreenHeight = [this] { return height; };
        return env;
    }
    // Bounds are given the window server's way, from the top left with Y downward. Passing nullptr
    // for the layer or alpha leaves the key out altogether, which differs from writing a zero.
    static Json window(uint32_t number, int32_t pid, double x, double y, double w, double h, Json layer = 0, Json alpha = 1.0) {
        Json d = {{WindowServer::kCGWindowNumber, number}, {WindowServer::kCGWindowOwnerPID, pid},
                  {WindowServer::kCGWindowBounds, {{"X", x}, {"Y", y}, {"Width", w}, {"Height", h}}}};
        if (!layer.is_null()) d[WindowServer::kCGWindowLayer] = layer;
        if (!alpha.is_null()) d[WindowServer::kCGWindowAlpha] = alpha;
        return d;
    }
};

// Windows 1 to 3 are the largest, so each would win if its filter failed. Of the rest, 5 and 6
// both cover 120,000 square points and the earlier one is kept; window 4 covers 60,000. Window 5
// reaches from 100 down to 400, so its upward bottom is 1000 - 400 = 600.
TEST(Tracker, FindsTheLargestQualifyingWindowAndFlipsItsBounds) {
    WindowServerScript ws;
    ws.windows = Json::array({
        WindowServerScript::window(1, 700, 0, 0, 900, 900, 25),          // not layer 0
        WindowServerScript::window(2, 700, 0, 0, 900, 900, 0, 0.0),      // transparent
        WindowServerScript::window(3, 800, 0, 0, 900, 900),              // another application
        WindowServerScript::window(4, 700, 10, 20, 300, 200),
        WindowServerScript::window(5, 700, 50, 100, 400, 300, nullptr, nullptr),  // no layer or alpha: fine
        WindowServerScript::window(6, 700, 60, 100, 300, 400),          // same area, later
    });
    // An entry with a negative number and no bounds must be passed over without upsetting the
    // search.
    ws.windows.push_back({{WindowServer::kCGWindowNumber, -1}, {WindowServer::kCGWindowOwnerPID, 700}});
    SystemSettingsWindow::Tracker tracker(ws.environment());
    const auto frame = tracker.lookup();
    ASSERT_TRUE(frame);
    expectRect(*frame, QRectF(50, 1000 - 400, 400, 300));
    EXPECT_EQ(tracker.windowID(), 5u);

    ws.height.reset();  // no screens: the window's own bottom
    expectRect(*tracker.lookup(), QRectF(50, 0, 400, 300));
}

// The first lookup has no window yet and reads the full list; the next 58 read window 9 alone. The
// 60th goes back to the full list even though window 9 is still there, so a better window would be
// noticed.
TEST(Tracker, ReadsOneWindowUntilEverySixtiethLookupOrUntilItIsGone) {
    WindowServerScript ws;
    ws.windows = Json::array({WindowServerScript::window(9, 700, 0, 0, 500, 400)});
    SystemSettingsWindow::Tracker tracker(ws.environment());
    for (int i = 0; i < 59; ++i) ASSERT_TRUE(tracker.lookup());
    EXPECT_EQ(ws.fullReads, 1);
    EXPECT_EQ(ws.singleReads, 58);
    ASSERT_TRUE(tracker.lookup());  // the 60th
    EXPECT_EQ(ws.fullReads, 2);

    // Window 9 is gone, so this lookup can't be answered from it. The same call goes on to the
    // full list and finds window 10, with no empty result in between.
    ws.windows = Json::array({WindowServerScript::window(10, 700, 0, 0, 500, 400)});
    ASSERT_TRUE(tracker.lookup());
    EXPECT_EQ(tracker.windowID(), 10u);
    EXPECT_EQ(ws.fullReads, 3);

    // With nothing left to find, the remembered window is dropped too. The count of lookups goes
    // on until reset, which sets it back to zero.
    ws.pids.clear();
    ws.windows = Json::array();
    EXPECT_FALSE(tracker.lookup());
    EXPECT_FALSE(tracker.windowID());
    tracker.reset();
    EXPECT_EQ(tracker.lookups(), 0);
}

// The guide on a scripted Mac.
class Guide : public Fixture {
protected:
    // The base comes first: it makes the Qt application, the main queue and the timers that the
    // guide and its panels need.
    void SetUp() override {
        Fixture::SetUp();
        PermissionGuide::Environment env;
        env.now = [] { return double(Time::awakeNanos()) / 1e9; };
        env.screens = [] { return std::vector<GuideScreen>{laptop()}; };
        env.mainScreen = []() -> std::optional<GuideScreen> { return laptop(); };
        env.isGranted = [this](PermissionGuidePane) { return granted; };
        env.promptState = [this](PermissionGuidePane) { return promptState; };
        // System Settings appears at once, as window 40 of pid 700, unless a test holds it back
        // with settingsAppear. The pid has to match the one in the script or the tracker would
        // ignore the window.
        env.openSettings = [this](PermissionGuidePane pane) {
            opened.push_back(pane);
            if (settingsAppear) ws.windows = Json::array({WindowServerScript::window(40, 700, 300, 100, 715, 560)});
        };
        // The completion is kept and not called, so a test decides when the user answers and how.
        // It is empty until something has been asked, and calling it then would throw.
        env.request = [this](PermissionGuidePane pane, std::function<void(bool)> completion) {
            asked.push_back(pane);
            answer = std::move(completion);
        };
        env.anchorWindow = [this]() -> QWidget* { return anchor.get(); };
        env.applicationIsActive = [this] { return active; };
        env.activateApplication = [this] { ++activations; };
        env.settingsFrontmost = [this] { return settingsFront; };
        env.lastDrop = [this] { return lastDrop; };
        env.tracker = ws.environment();
        env.log = [this](const std::string& line) { lines.push_back(line); };
        env.postAvailability = [this] { ++posted; };
        guide = PermissionGuide::make(env);
    }
    // The guide goes before the anchor window its environment points to, and both go before the
    // base takes the timers and the main queue away.
    void TearDown() override {
        guide.reset();
        anchor.reset();
        Fixture::TearDown();
    }

    WindowServerScript ws;
    std::shared_ptr<PermissionGuide> guide;
    // One answer for every pane: a test that opens a second guide after a grant has to set this
    // back to false first, or the second guide shows nothing.
    bool granted = false;
    // The default skips the system prompt, so open leads straight into System Settings;
    // notDetermined gives the ask panel instead.
    SystemPromptState promptState = SystemPromptState::notApplicable;
    bool settingsAppear = true;
    // A guide panel is shown by whether System Settings is in front, an ask panel by whether this
    // application is active.
    bool settingsFront = true;
    bool active = true;
    // Empty unless a test makes one; an ask panel then has no window to stand over and the
    // application is activated.
    std::unique_ptr<QWidget> anchor;
    std::vector<PermissionGuidePane> opened;
    std::vector<PermissionGuidePane> asked;
    std::function<void(bool)> answer;
    std::vector<std::string> lines;
    int posted = 0;
    int activations = 0;
    std::optional<SystemSettings::DropRecord> lastDrop;
};

TEST_F(Guide, AGrantedPermissionClosesAnyOtherGuideAndShowsNothing) {
    guide->open(PermissionGuidePane::bluetooth, "So it works.");
    ASSERT_TRUE(guide->panel());
    QPointer<PermissionGuidePanel> old(guide->panel());
    granted = true;
    guide->open(PermissionGuidePane::accessibility, "So it works.");
    EXPECT_FALSE(guide->panel());
    EXPECT_FALSE(guide->pane());
    EXPECT_FALSE(guide->isTicking());
    // Still the one from Bluetooth: the granted pane never opened System Settings.
    EXPECT_EQ(opened.size(), 1u);
    // Time for the old panel to finish closing. No Qt event loop runs in this test, so deferred
    // deletes are delivered by hand before checking that the panel is really destroyed.
    advance(0.5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);
}

TEST_F(Guide, ANeverAskedLocationIsAskedFirstAndADeclinedOneIsGuided) {
    promptState = SystemPromptState::notDetermined;
    guide->open(PermissionGuidePane::locationServices, "So it knows the network.");
    ASSERT_TRUE(guide->panel());
    EXPECT_TRUE(guide->panel()->isAskPanel());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(lines, std::vector<std::string>{"permission guide: first ask"});
    EXPECT_EQ(activations, 1);  // no window to stand over

    // Asked again while that ask is up: the same panel stays.
    const QPointer<PermissionGuidePanel> asking = guide->panel();
    guide->open(PermissionGuidePane::locationServices, "So it knows the network.");
    EXPECT_EQ(guide->panel(), asking.data());
    EXPECT_EQ(lines, std::vector<std::string>{"permission guide: first ask"});

    // A declined prompt can't be shown again, so the same call now replaces the ask panel with the
    // guide into System Settings.
    promptState = SystemPromptState::denied;
    guide->open(PermissionGuidePane::locationServices, "So it knows the network.");
    ASSERT_TRUE(guide->panel());
    EXPECT_FALSE(guide->panel()->isAskPanel());
    EXPECT_EQ(opened, std::vector<PermissionGuidePane>{PermissionGuidePane::locationServices});
    EXPECT_EQ(lines.back(), "permission guide opened");
}

TEST_F(Guide, HelperApprovalOpensLoginItemsUnderThatName) {
    guide->open(PermissionGuidePane::helperApproval, "Once, for Low Power Mode.");
    EXPECT_EQ(opened, std::vector<PermissionGuidePane>{PermissionGuidePane::helperApproval});
    ASSERT_TRUE(guide->panel());
    EXPECT_EQ(guide->panel()->eyebrow()->string(), "LOGIN ITEMS");
}

TEST_F(Guide, AllowingAndDecliningTheSystemPromptLeadsIntoSystemSettings) {
    promptState = SystemPromptState::notDetermined;
    guide->open(PermissionGuidePane::locationServices, "So it knows the network.");
    guide->panel()->allowClicked();
    EXPECT_FALSE(guide->panel());
    EXPECT_EQ(asked, std::vector<PermissionGuidePane>{PermissionGuidePane::locationServices});
    // The ask panel has closed while the answer is still open. Declining then brings up the guide
    // without another call to open, and the reason given at the start is carried over to it.
    ASSERT_TRUE(answer);
    answer(false);
    ASSERT_TRUE(guide->panel());
    EXPECT_FALSE(guide->panel()->isAskPanel());
    EXPECT_EQ(guide->panel()->reasonLabel()->string(), "So it knows the network.");
    EXPECT_EQ(opened, std::vector<PermissionGuidePane>{PermissionGuidePane::locationServices});

    // A granted answer needs nothing more.
    guide->close(false);
    guide->open(PermissionGuidePane::bluetooth, "So it can switch Bluetooth.");
    guide->panel()->allowClicked();
    answer(true);
    EXPECT_FALSE(guide->panel());
}

TEST_F(Guide, TheGuidePanelFollowsSystemSettingsAndShowsOnlyWhileItIsInFront) {
    guide->open(PermissionGuidePane::accessibility, "So Caps Lock arms.");
    auto* panel = guide->panel();
    advance(1.0 / 60);
    // Settings at (300, 100) top-left, 715 x 560 on a 1,000-point-high first screen.
    const QRectF settings(300, 1000 - 660, 715, 560);
    expectRect(panel->frame(), placementAgainst(settings, {laptop()}));
    EXPECT_TRUE(panel->shown());
    const int writes = panel->frameWrites();
    advance(0.5);
    EXPECT_EQ(panel->frameWrites(), writes);  // a still window moves nothing

    // Moved right by 420.4 - 300 = 120.4 points. One frame later the panel is at its new place,
    // fractions included.
    ws.windows[0][WindowServer::kCGWindowBounds]["X"] = 420.4;
    advance(1.0 / 60);
    EXPECT_NEAR(panel->frame().x(), placementAgainst(settings.translated(120.4, 0), {laptop()}).x(), 1e-9);

    settingsFront = false;
    advance(1.0 / 60);
    EXPECT_FALSE(panel->shown());
    // A drag from the tile keeps the panel up even with System Settings behind another
    // application, or the tile would vanish under the user's pointer.
    panel->tileDragging(true, false);
    advance(1.0 / 60);
    EXPECT_TRUE(panel->shown());
}

// A drag that ends with an operation has only been offered one by the
// target; the first step is ticked when System Settings recorded that it
// took this application, after the guide opened, and not otherwise.
TEST_F(Guide, TheTilesDropTicksTheFirstStepOnlyOnceSystemSettingsTookIt) {
    using Drop = SystemSettings::DropRecord;
    const std::string tile = "@tile";  // stands for the tile's bundle path
    struct Case {
        const char* what;
        std::optional<Drop> before;  // when the guide opens
        std::optional<Drop> after;   // once the drag has ended
        bool ticked;
    };
    // The first number tells a new drop from an old one: 7 at opening and 8 afterwards is new, 7
    // and 7 is not, even with the right path. A new drop must also name this application and have
    // been accepted.
    const std::vector<Case> cases = {
        {"taken", Drop{7, tile, true}, Drop{8, tile, true}, true},
        {"taken, the first drop ever", std::nullopt, Drop{1, tile, true}, true},
        {"taken, the path with a trailing slash", std::nullopt, Drop{1, tile + "/", true}, true},
        {"nothing recorded", std::nullopt, std::nullopt, false},
        {"only the drop from before the guide", Drop{7, tile, true}, Drop{7, tile, true}, false},
        {"refused by the list", Drop{7, tile, true}, Drop{8, tile, false}, false},
        {"another application", Drop{7, tile, true}, Drop{8, "/Applications/Other.app", true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before open, since the guide compares later drops with the one recorded when it
        // opened.
        lastDrop = c.before;
        guide->open(PermissionGuidePane::accessibility, "So Caps Lock arms.");
        QPointer<PermissionGuidePanel> panel(guide->panel());
        ASSERT_TRUE(panel && panel->tile());
        // The tile's path is known only once a panel exists, so the placeholder at the front is
        // swapped here and whatever follows it, such as a trailing slash, is kept. The record
        // comes by value, leaving the case table untouched.
        const auto resolved = [&](std::optional<Drop> d) {
            if (d && d->path.rfind(tile, 0) == 0) d->path = panel->tile()->url() + d->path.substr(tile.size());
            return d;
        };
        advance(1.0 / 60);
        // A drag begins, then ends with an operation. That alone ticks nothing; it only starts the
        // wait for a record.
        panel->tileDragging(true, false);
        panel->tileDragging(false, true);
        advance(1.0 / 60);
        EXPECT_FALSE(panel->stepRows()[0]->isDone()) << "ticked before System Settings had the drop";
        EXPECT_TRUE(panel->awaitsDrop());
        lastDrop = resolved(c.after);
        advance(1.0 / 60);
        EXPECT_EQ(panel->stepRows()[0]->isDone(), c.ticked);
        EXPECT_FALSE(panel->stepRows()[1]->isDone());
        advance(7);  // the wait for a drop that never lands ends
        EXPECT_FALSE(panel->awaitsDrop());
        EXPECT_EQ(panel->stepRows()[0]->isDone(), c.ticked);
        guide->close(false);
        advance(0.1);
    }
}

// Grants are looked for every 30th tick only, so one given at 0.2 s is noticed at 0.5 s. The done
// state is still up at 1.85 s and gone by 1.95 s, and its closing posts no second availability
// notice.
TEST_F(Guide, AGrantSeenWithinHalfASecondShowsAllSetThenCloses) {
    guide->open(PermissionGuidePane::accessibility, "So Caps Lock arms.");
    QPointer<PermissionGuidePanel> panel(guide->panel());
    advance(0.2);
    granted = true;
    advance(0.35);  // seen at the 30th tick, 0.5 s in
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->doneRow()->isHidden());
    EXPECT_TRUE(panel->stepRows()[1]->isDone());
    EXPECT_FALSE(guide->isTicking());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "permission guide: granted"), 1);
    EXPECT_EQ(posted, 1);
    advance(1.3);
    EXPECT_TRUE(guide->panel());
    advance(0.1);
    EXPECT_FALSE(guide->panel());
    EXPECT_EQ(posted, 1);
}

TEST_F(Guide, ALaterGuideIsLeftAloneByTheEarlierGrantsClose) {
    guide->open(PermissionGuidePane::accessibility, "So Caps Lock arms.");
    granted = true;
    advance(0.55);
    granted = false;
    guide->open(PermissionGuidePane::bluetooth, "So it can switch Bluetooth.");
    // This runs to 2.05 s, past the moment when the first guide's delayed close falls due. That
    // close must not take the Bluetooth panel with it.
    advance(1.5);
    ASSERT_TRUE(guide->panel());
    EXPECT_EQ(guide->pane(), PermissionGuidePane::bluetooth);
}

// The clock stands at 2.9 s, then 4.4 s, then 4.6 s. The loss is noticed only just after 3 s, so a
// grace of about 1.5 s ends between the last two.
TEST_F(Guide, SystemSettingsGoingAwayClosesTheGuideAfterTheGrace) {
    guide->open(PermissionGuidePane::accessibility, "So Caps Lock arms.");
    advance(0.1);
    ws.windows = Json::array();
    advance(2.8);
    EXPECT_TRUE(guide->panel());
    advance(1.5);  // missing since just after 3 s
    EXPECT_TRUE(guide->panel());
    advance(0.2);
    EXPECT_FALSE(guide->panel());
}

// The panel object exists from the start but is not put on screen without a window to stand by. It
// is given up between 4.4 s and 4.7 s.
TEST_F(Guide, ASettingsWindowThatNeverAppearsShowsNoPanelAndCloses) {
    settingsAppear = false;
    guide->open(PermissionGuidePane::bluetooth, "So it can switch Bluetooth.");
    QPointer<PermissionGuidePanel> panel(guide->panel());
    advance(4.4);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isOrderedIn());
    advance(0.3);
    EXPECT_FALSE(guide->panel());
}

// The window stays and nothing is granted, so only the time limit can close this guide: open at
// 599.9 s, closed by 600.1 s.
TEST_F(Guide, AnyPanelGivesUpAfterTenMinutes) {
    guide->open(PermissionGuidePane::accessibility, "So Caps Lock arms.");
    advance(599.9);
    EXPECT_TRUE(guide->panel());
    advance(0.2);
    EXPECT_FALSE(guide->panel());
}

TEST_F(Guide, AnAskPanelStandsOverItsWindowAndGoesWithIt) {
    anchor = std::make_unique<QWidget>();
    anchor->setGeometry(100, 100, 600, 400);
    anchor->show();
    promptState = SystemPromptState::notDetermined;
    guide->open(PermissionGuidePane::bluetooth, "So it can switch Bluetooth.");
    EXPECT_EQ(activations, 0);
    advance(1.0 / 60);
    auto* panel = guide->panel();
    ASSERT_TRUE(panel);
    // The panel keeps 14 points in all on either side of its window, 28 together, measured on the
    // frame with any title bar and borders.
    EXPECT_NEAR(panel->frame().width(), anchor->frameGeometry().width() - 28, 1e-9);
    EXPECT_TRUE(panel->shown());
    active = false;
    advance(1.0 / 60);
    EXPECT_FALSE(panel->shown());
    // Losing the front only hides an ask panel; losing its window closes it for good.
    anchor->hide();
    advance(1.0 / 60);
    EXPECT_FALSE(guide->panel());
}

TEST_F(Guide, AnAskPanelClosesWhenThePermissionTurnsUpGranted) {
    promptState = SystemPromptState::notDetermined;
    guide->open(PermissionGuidePane::locationServices, "So it knows the network.");
    advance(0.2);
    granted = true;
    // At 0.6 s the check at the 30th tick has passed, and the panel closes directly.
    advance(0.4);
    EXPECT_FALSE(guide->panel());
    EXPECT_EQ(posted, 0);  // no done state for an ask
}

}  // namespace
