// The cleaning lock's controller over a fake environment: the countdown and
// the Esc hold, every ending, and what it hands back.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockController.h"

namespace {

// Runs a real controller against a world made of plain variables, so a test can play a whole lock
// without waiting, windows or a keyboard. The controller reaches that world through the functions
// of one environment: getters read the variables, setters write them, and what starts something
// returns the function that stops it. A test sets the clock and calls the controller directly,
// then compares the variables, the recorded displays and the log. The world has to outlive the
// controller, because those functions point into it.
struct FakeCover : CleaningLockCover {
    std::optional<std::string> failure;
    std::vector<CleaningLockDisplay> shown;
    int dismissed = 0;
    std::optional<std::string> present(const CleaningLockDisplay& d) override {
        // A failed present records nothing, so the first entry is what a cover that went up was
        // given.
        if (!failure) shown.push_back(d);
        return failure;
    }
    void update(const CleaningLockDisplay& d) override { shown.push_back(d); }
    void dismiss() override { ++dismissed; }
};

// The state the controller can read or change, with start values unlike the ones a lock sets: the
// presentation is 7 before the lock and has to be 7 again after it. It must stay where it is once
// env() was called, as the lambdas hold its address.
struct World {
    double now = 100;
    uint64_t presentation = 7;
    bool active = true;
    std::optional<bool> caps = true;
    std::vector<bool> capsWrites;
    std::vector<bool> pauses;
    int focusHandedBack = 0;
    int activations = 0;
    bool tickerRunning = false;
    std::function<void()> tick;
    bool keyTapInstalled = false;
    bool keyTapAvailable = true;
    std::shared_ptr<FakeCover> cover = std::make_shared<FakeCover>();
    std::vector<std::string> log;

    CleaningLockController::Environment env() {
        CleaningLockController::Environment e;
        e.now = [this] { return now; };
        e.presentation = [this] { return presentation; };
        e.setPresentation = [this](uint64_t p) { presentation = p; };
        // Asking for the front app counts nothing; the count rises when the returned function is
        // called, which is the moment the focus goes back.
        e.rememberFrontmost = [this]() -> std::function<void()> { return [this] { ++focusHandedBack; }; };
        e.activate = [this] { ++activations; };
        e.isActive = [this] { return active; };
        // The same cover serves each lock of a test, so its displays and its dismissed count add
        // up over several starts. The input is ignored, since the tests call the controller
        // themselves.
        e.makeCover = [this](std::weak_ptr<CleaningLockInput>) { return cover; };
        // No timer runs behind this. The flag tells whether the controller has called the stop
        // function it got back.
        e.startTicker = [this](std::function<void()> cb) -> std::function<void()> {
            tickerRunning = true;
            tick = cb;
            return [this] { tickerRunning = false; };
        };
        e.startKeyTap = [this](std::weak_ptr<CleaningLockInput>) -> std::function<void()> {
            // An empty function stands for a tap that could not be installed.
            if (!keyTapAvailable) return nullptr;
            keyTapInstalled = true;
            return [this] { keyTapInstalled = false; };
        };
        e.capsLock = [this] { return caps; };
        // Writes through the controller are recorded and also take effect. A test that sets caps
        // itself, as a key press would, leaves no entry in capsWrites.
        e.setCapsLock = [this](bool on) {
            capsWrites.push_back(on);
            caps = on;
        };
        e.pauseCapsLockArming = [this](bool p) { pauses.push_back(p); };
        e.log = [this](const std::string& line) { log.push_back(line); };
        return e;
    }
    bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

// The world is declared before the controller: it must exist when env() is called and, as members
// are destroyed in reverse order, it is still there while the controller goes away.
class CleaningLock : public ::testing::Test {
protected:
    World w;
    std::shared_ptr<CleaningLockController> c = CleaningLockController::make(w.env());
    int coveringChanges = 0;
    void SetUp() override {
        c->onCoveringChanged = [this] { ++coveringChanges; };
    }
    // Seconds count from the world's first clock value, so at(5) ticks at 105. Lines that set
    // w.now directly use the absolute clock instead.
    void at(double seconds) {
        w.now = 100 + seconds;
        c->tick();
    }
};

TEST(CleaningLockCountdown, ShowsWholeSecondsLeftAndNeverMoreThanTheDuration) {
    struct Case {
        double duration;
        double elapsed;
        int shown;
    };
    // The expected numbers follow from rounding the time left up, then keeping it between 0 and
    // the whole seconds of the duration. 60 s after 0.5 s leaves 59.5, shown as 60; 10.5 s at the
    // start would round to 11 but is held at 10; a clock that went back 5 s still shows 60.
    for (const Case& k : std::vector<Case>{{60, 0, 60}, {60, 0.5, 60}, {60, 1.0, 59}, {60, 59.9, 1}, {60, 60, 0}, {60, 75, 0},
                                           {60, -5, 60}, {0, 0, 0}, {0, -1, 0}, {10.5, 0, 10}, {10.5, 1, 10}}) {
        CleaningLockSession s{100, k.duration, 3, std::nullopt};
        EXPECT_EQ(s.remaining(100 + k.elapsed), k.shown) << k.duration << " after " << k.elapsed;
    }
}

TEST(CleaningLockCountdown, TheEscBarFillsOverTheHoldAndStopsFull) {
    CleaningLockSession s{0, 60, 3, std::nullopt};
    EXPECT_EQ(s.escProgress(5), 0);
    s.escDownAt = 10;
    EXPECT_DOUBLE_EQ(s.escProgress(11.5), 0.5);
    // Ten seconds into a hold of three is held at 1, and a clock before the press, below, at 0.
    EXPECT_EQ(s.escProgress(20), 1);
    EXPECT_EQ(s.escProgress(9), 0);
    s.escHold = 0;
    EXPECT_EQ(s.escProgress(10), 0);  // 0/0 reads as nothing held
}

TEST_F(CleaningLock, StartTakesEverythingAndASecondStartChangesNothing) {
    ASSERT_TRUE(c->start(60, 7));
    EXPECT_TRUE(c->isCovering());
    EXPECT_EQ(w.presentation, 442u);
    EXPECT_EQ(w.pauses, std::vector<bool>{true});
    EXPECT_TRUE(w.tickerRunning);
    EXPECT_TRUE(w.keyTapInstalled);
    // The cover names the hold the session uses.
    EXPECT_EQ(w.cover->shown.front(), (CleaningLockDisplay{60, 0, 7}));
    EXPECT_TRUE(w.logged("cleaning lock: cover up for 60 s, Esc hold 7 s"));
    EXPECT_EQ(coveringChanges, 1);
    // The refused start asks for other values on purpose: a duration still at 60 and a single
    // covering change show that the running session was left alone.
    EXPECT_FALSE(c->start(30, 2));
    EXPECT_EQ(c->session->duration, 60);
    EXPECT_EQ(coveringChanges, 1);
}

TEST_F(CleaningLock, TheTimeRunningOutEndsItAndEverythingComesBackExactly) {
    w.caps = false;
    c->start(60, 3);
    // Set past the controller, so the one write expected below can only be the controller's own
    // return to the state it read at the start.
    w.caps = true;  // pressed during the lock
    // With 0.05 s left the display still says 1 and the lock holds; zero is reached together with
    // the end.
    at(59.95);
    EXPECT_TRUE(c->isCovering());
    EXPECT_EQ(w.cover->shown.back().remaining, 1);
    at(60);
    EXPECT_FALSE(c->isCovering());
    EXPECT_TRUE(w.logged("cleaning lock: cover down (timeUp)"));
    EXPECT_EQ(w.presentation, 7u);
    EXPECT_EQ(w.capsWrites, std::vector<bool>{false});
    EXPECT_TRUE(w.logged("cleaning lock: Caps Lock put back off"));
    EXPECT_EQ(w.pauses, (std::vector<bool>{true, false}));
    EXPECT_EQ(w.focusHandedBack, 1);
    EXPECT_FALSE(w.tickerRunning);
    EXPECT_FALSE(w.keyTapInstalled);
    EXPECT_EQ(w.cover->dismissed, 1);
    EXPECT_EQ(coveringChanges, 2);
}

TEST_F(CleaningLock, CapsLockIsPutBackOnlyWhenItChanged) {
    c->start(60, 3);
    // Caps Lock was on at the start and is still on, so there is nothing to write. The same
    // controller then takes a second lock, which shows that an ended one leaves it ready to start
    // again.
    c->end(CleaningLockEndReason::escHeld);
    EXPECT_TRUE(w.capsWrites.empty());
    for (const auto& line : w.log) EXPECT_EQ(line.find("Caps Lock put back"), std::string::npos);
    w.caps = std::nullopt;  // unreadable at the start: nothing restored
    c->start(60, 3);
    w.caps = false;
    c->end(CleaningLockEndReason::escHeld);
    EXPECT_TRUE(w.capsWrites.empty());
}

TEST_F(CleaningLock, HoldingEscForTheHoldEndsItAndOtherKeysRestartTheHold) {
    c->start(60, 3);
    w.now = 110;
    c->escDown();
    w.now = 111;
    c->escDown();  // a repeat does not restart
    EXPECT_EQ(c->session->escDownAt, 110);
    w.now = 112;
    // Another key during the hold moves its start from 110 to 112 without ending it, so three
    // seconds are complete at 115, which is at(15). At 114.9 the bar stands at 2.9 / 3.
    c->otherKeyDown();  // restarts from this press
    EXPECT_EQ(c->session->escDownAt, 112);
    at(14.9);
    EXPECT_TRUE(c->isCovering());
    EXPECT_NEAR(w.cover->shown.back().escProgress, 2.9 / 3, 1e-9);
    at(15);
    EXPECT_FALSE(c->isCovering());
    EXPECT_TRUE(w.logged("cleaning lock: cover down (escHeld)"));
}

TEST_F(CleaningLock, ReleasingEscEmptiesTheBarAndTimeUpWinsOverACompleteHold) {
    c->start(5, 3);
    w.now = 101;
    c->escDown();
    w.now = 102;
    c->escUp();
    EXPECT_EQ(w.cover->shown.back().escProgress, 0);
    w.now = 102;
    // A new press at 102 with a hold of 3 s completes at 105, the same moment the 5 s lock that
    // began at 100 runs out.
    c->escDown();
    at(5);  // time up and the hold complete on the same tick
    EXPECT_TRUE(w.logged("cleaning lock: cover down (timeUp)"));
}

TEST_F(CleaningLock, ALockOfNoTimeEndsOnItsFirstTick) {
    // A zero duration is no failure to start: the cover goes up showing 0, and the ending is left
    // to the tick.
    c->start(0, 3);
    EXPECT_EQ(w.cover->shown.front().remaining, 0);
    at(0);
    EXPECT_TRUE(w.logged("cleaning lock: cover down (timeUp)"));
}

// The wait is measured from tick to tick. Inactive ticks at 1 and 2.5 make 1.5 s, the active one
// at 2.6 drops them, and the new wait from 3 is at 1.9 s at 4.9 and complete at 5. The focus is
// not handed back, since another app already has it.
TEST_F(CleaningLock, TwoSecondsBehindAnotherAppEndItWithoutHandingTheFocusBack) {
    c->start(60, 3);
    w.active = false;
    at(1);
    at(2.5);
    w.active = true;
    at(2.6);  // one active tick resets the wait
    w.active = false;
    at(3);
    at(4.9);
    EXPECT_TRUE(c->isCovering());
    at(5);
    EXPECT_FALSE(c->isCovering());
    EXPECT_TRUE(w.logged("cleaning lock: Quillmoor did not come forward; the keys would reach another app"));
    EXPECT_TRUE(w.logged("cleaning lock: cover down (notActive)"));
    EXPECT_EQ(w.focusHandedBack, 0);
}

TEST_F(CleaningLock, AnotherAppOrWindowTakesNothingAndClearsTheHold) {
    c->start(60, 3);
    // Starting may activate the application too, so the count is taken after the start and just
    // the extra call is compared.
    const int before = w.activations;
    c->escDown();
    c->anotherAppCameForward();
    // A hold has to be dropped here because the release of Esc may go to the other app; a press
    // left standing would go on filling the bar and end the lock.
    EXPECT_FALSE(c->session->escDownAt);
    EXPECT_EQ(w.activations, before + 1);
    EXPECT_TRUE(w.logged("cleaning lock: another app came forward; taking the keyboard back"));
    c->escDown();
    c->anotherWindowBecameKey();
    EXPECT_FALSE(c->session->escDownAt);
    EXPECT_TRUE(w.logged("cleaning lock: another window became key; the cover took the keyboard back"));
}

// The pause and its undoing both appear, so the pause was taken before the cover failed and had to
// be given back. The cover is dismissed even though it never went up, and no covering change is
// reported, because listeners were never told of a lock.
TEST_F(CleaningLock, ACoverThatCannotGoUpHandsEverythingBack) {
    w.cover->failure = "noDisplay";
    EXPECT_FALSE(c->start(60, 3));
    EXPECT_FALSE(c->isCovering());
    EXPECT_TRUE(w.logged("cleaning lock: the cover could not go up (noDisplay); handed everything back"));
    EXPECT_EQ(w.presentation, 7u);
    EXPECT_EQ(w.pauses, (std::vector<bool>{true, false}));
    EXPECT_EQ(w.focusHandedBack, 1);
    EXPECT_EQ(w.cover->dismissed, 1);
    EXPECT_FALSE(w.tickerRunning);
    EXPECT_EQ(coveringChanges, 0);
}

TEST_F(CleaningLock, WithoutAKeyTapTheLockStillRunsAndEndWithoutALockDoesNothing) {
    w.keyTapAvailable = false;
    EXPECT_TRUE(c->start(60, 3));
    EXPECT_TRUE(c->isCovering());
    c->end(CleaningLockEndReason::quit);
    const size_t lines = w.log.size();
    // The second end finds no session: it adds no log line and no covering change, leaving the two
    // from the one start and the one end.
    c->end(CleaningLockEndReason::quit);
    EXPECT_EQ(w.log.size(), lines);
    EXPECT_EQ(coveringChanges, 2);
}

}  // namespace
