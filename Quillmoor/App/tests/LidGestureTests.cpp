// Arming by the lid gesture on a simulated Mac with the hinge sensor: the
// driver's callbacks are delivered as the driver would, so each delegate
// reaction can be set up exactly.

#include <mutex>

#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/Interface/StatusMenu/Popups/QuillmoorPopup.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockRuntime.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Platform/HID/Hinge.h"
#include "Platform/Workspace/Accessibility.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"

namespace ArmingTest {
namespace {

using Reason = SessionEndReason::Case;

// Tests start the delegate with its gesture driver and overlay, then call the callbacks of those
// two directly instead of moving a hinge. Each helper pumps the main queue, after which a probe
// shows the delegate's arm state, timers and overlay. Disarm reasons collect in a list through a
// session event subscription, so a test can tell why a session ended and that it ended once. Table
// tests rebuild the whole fixture for each row, and time passes only when the virtual loop is
// advanced.
class LidGesture : public ArmingFixture {
public:
    void TearDown() override {
        // The subscription's callback captures this fixture and writes to its members, so it ends
        // before the base class takes the delegate down.
        subscription.reset();
        ArmingFixture::TearDown();
    }

    // The arming core and a gesture driver, as the launch brings them up on
    // a Mac with the sensor.
    void startWithGesture() {
        ensureQtApplication();
        start();
        delegate->startLidGesture();
        // The fixture holds its own shared references. They keep the driver and overlay alive
        // after the delegate is reset, which the test of late callbacks relies on.
        driver = testProbe(delegate).lidDriver();
        overlay = testProbe(delegate).voidOverlay();
        ASSERT_TRUE(driver && overlay);
        subscription = testProbe(delegate).sessionEvents()->subscribe([this](const SessionEvent& e) {
            // Other session events are left out, so the list holds one reason for each disarm and
            // can be compared whole.
            if (e.kind.kind != SessionEventKind::Case::disarmed) return;
            std::lock_guard guard(mutex);
            endings.push_back(e.kind.reason.kind);
        });
    }

    // A fresh Mac and delegate for the next row of a table.
    void fresh() {
        // The test framework has already run SetUp before the first row and runs TearDown after
        // the last, so tearing down first keeps the calls paired. The members below belong to the
        // fixture object and would otherwise carry the previous row's values over.
        TearDown();
        SetUp();
        endings.clear();
        driver.reset();
        overlay.reset();
    }

    static void setReduceMotion(bool on) { Workspace::setAccessibilityDisplayShouldReduceMotion(on); }

    // The driver's callbacks, as they reach the main queue.
    void tilt() {
        driver->onActivation(true);
        pump();
    }
    void driverCancels() {
        driver->onActivation(false);
        pump();
    }
    // True reports that the driver has begun to follow a close of an armed Mac; false reports that
    // it has let go.
    void armedClose(bool engaged) {
        driver->onArmedClose(engaged);
        pump();
    }
    // The overlay's watchdog fires: it stops itself and tells the delegate.
    void stall() {
        // An empty timer counts as not valid, so the delegate's stall reaction runs with the
        // watchdog already stopped. A valid watchdog afterwards must have been started anew.
        overlay->staleWatchdog = Dispatch::Timer();
        overlay->onStalled();
        pump();
    }
    void lid(Sim::LidState state) {
        Sim::Control::setLid(state);
        pump();
    }

    // Returns a copy made under the lock, so callers compare a stable list without holding the
    // mutex.
    std::vector<Reason> disarms() {
        std::lock_guard guard(mutex);
        return endings;
    }
    // A cancel fade of 0.22 s runs or has run (only a fade lowers the opacity).
    bool fading() const {
        const auto& s = overlay->view.sheet;
        return s.cancelFadeSeconds() == 0.22 && (s.fading() || s.opacity() < 1);
    }

    std::shared_ptr<LidProgressDriver> driver;
    std::shared_ptr<VoidOverlay> overlay;
    std::unique_ptr<SessionEventSubscription> subscription;
    std::mutex mutex;
    std::vector<Reason> endings;
};

TEST_F(LidGesture, WithoutTheHingeSensorThereIsNoGestureAndNoOverlay) {
    // The sensor has to be absent before startLidGesture() runs, since that call decides whether a
    // driver and overlay are made.
    Sim::Hinge::setPresent(false);
    start();
    delegate->startLidGesture();
    EXPECT_FALSE(testProbe(delegate).lidDriver());
    EXPECT_FALSE(testProbe(delegate).voidOverlay());
    // The lid edges and the arming routine run without them.
    ASSERT_EQ(arm(), StateChangeOutcome::applied);
    // Opening after a close ends this session, which shows that lid edges reach the delegate
    // without a driver.
    lid(Sim::LidState::closed);
    lid(Sim::LidState::open);
    EXPECT_FALSE(delegate->isArmed());
}

TEST_F(LidGesture, LaunchConfiguresTheDriverAndTheLidPausesIt) {
    // The lid is shut before launch and no edge follows, so the paused sampling checked below must
    // come from the lid's state at start.
    Sim::Control::setLid(Sim::LidState::closed);
    startWithGesture();
    EXPECT_TRUE(driver->isRunning());
    EXPECT_TRUE(driver->enabled());
    EXPECT_TRUE(driver->onDemandSampling);
    EXPECT_TRUE(driver->requireOptionActivation());
    EXPECT_EQ(driver->activationDegrees(), 3.0);
    EXPECT_FALSE(driver->followsArmedClose());
    EXPECT_TRUE(driver->samplingPaused());  // launched with the lid closed

    lid(Sim::LidState::open);
    EXPECT_FALSE(driver->samplingPaused());
    // The overlay takes the progress value unchanged as its target, here 0.4, and has it by the
    // time the callback returns, with no pump between.
    driver->onProgress(0.4, 80);
    EXPECT_EQ(overlay->view.tTarget(), 0.4);

    ASSERT_EQ(arm(), StateChangeOutcome::applied);
    EXPECT_TRUE(driver->followsArmedClose());
    lid(Sim::LidState::closed);
    EXPECT_TRUE(driver->samplingPaused());
}

TEST_F(LidGesture, CallbacksDoNothingOnceTheDelegateIsGone) {
    startWithGesture();
    // The callbacks stay installed on the driver and overlay after the delegate has gone, so each
    // must cope with its absence. The pump clears work queued earlier, leaving only what the calls
    // below cause.
    delegate.reset();
    pump();
    driver->onActivation(true);
    driver->onArmedClose(true);
    driver->onProgress(0.5, 70);
    overlay->onStalled();
    pump();
    EXPECT_FALSE(flagSet());
    EXPECT_FALSE(overlay->isVisible());
    // The progress of 0.5 sent above was ignored; otherwise the target would have moved from 0.
    EXPECT_EQ(overlay->view.tTarget(), 0.0);
    EXPECT_EQ(overlay->accent().light, Quill::Color::light);  // the default palette still answers
}

TEST_F(LidGesture, TiltArmsForOneCloseOnlyWhenNothingWasArmed) {
    // The mode is compared only in rows that end armed, so its value in the refused row has no
    // effect.
    struct Case {
        const char* name;
        std::function<void(LidGesture&)> before;
        bool armedAfter;
        bool created;
        bool overlayShown;
        ArmSessionMode mode;
    };
    const std::vector<Case> cases = {
        {"disarmed", [](LidGesture&) {}, true, true, true, ArmSessionMode::oneClose},
        {"already armed until disarmed",
         [](LidGesture& t) { ASSERT_EQ(t.arm(ArmSessionMode::persistent), StateChangeOutcome::applied); }, true, false, true,
         ArmSessionMode::persistent},
        {"refused under serious thermal pressure", [](LidGesture&) { Sim::Control::setThermal(Sim::Thermal::serious); }, false,
         false, false, ArmSessionMode::oneClose},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        startWithGesture();
        // The row's preparation needs a running delegate, so it comes after the start and before
        // the tilt.
        c.before(*this);
        tilt();
        EXPECT_EQ(delegate->isArmed(), c.armedAfter);
        EXPECT_EQ(flagSet(), c.armedAfter);
        EXPECT_EQ(testProbe(delegate).gestureCreatedArm(), c.created);
        EXPECT_EQ(overlay->isVisible(), c.overlayShown);
        EXPECT_EQ(overlay->staleWatchdog.isValid(), c.overlayShown);
        if (c.armedAfter) {
            EXPECT_EQ(testProbe(delegate).armSessionMode(), c.mode);
        }
    }
}

TEST_F(LidGesture, AnArmThatCannotVerifyTheDisplaysShowsThePopupAndABanner) {
    startWithGesture();
    // The failure is injected after the launch, so it is met by the arm that the tilt asks for and
    // not by the start.
    inject("displays.list");
    tilt();
    EXPECT_FALSE(delegate->isArmed());
    EXPECT_FALSE(testProbe(delegate).gestureCreatedArm());
    EXPECT_EQ(center->count("com.orvane.quillmoor.displayCheckFailed"), 1u);
    // And the popup over the screen, saying the same.
    const auto& presenter = *testProbe(delegate).additionalDisplayWarningPresenter();
    ASSERT_TRUE(presenter.warningPanel() && presenter.warningPanel()->isVisible());
    ASSERT_TRUE(presenter.warningView());
    EXPECT_EQ(presenter.warningView()->titleLabel()->string().toStdString(), QuillmoorPopupContent::displayWarning(false).title);
    EXPECT_FALSE(overlay->isVisible());
}

// What a cancel or a stall leaves of the session, by how the session began.
TEST_F(LidGesture, CancelOrStallEndsOnlyASessionTheGestureCreated) {
    // The list of disarms must match exactly, so an extra or repeated ending fails the row. Each
    // listed line must be in the log, and an empty list means that no stall message may appear at
    // all.
    struct Case {
        const char* name;
        std::function<void(LidGesture&)> scenario;
        bool armedAfter;
        bool createdAfter;
        std::vector<Reason> disarms;
        std::vector<std::string> lines;
        bool fades;
    };
    const std::string stalled = "gesture: lid stream stalled mid-close; holding arm 5s for a confirmed close";
    const std::string expired = "gesture: stall grace expired with no full close; disarming";
    const std::vector<Case> cases = {
        {"tilt, then reopen before the lid closes", [](LidGesture& t) { t.tilt(); t.driverCancels(); }, false,
         false, {Reason::stoppedEarly}, {}, true},
        {"tilt, close fully, then the driver cancels",
         [](LidGesture& t) {
             t.tilt();
             t.lid(Sim::LidState::closed);
             // The cancel comes after a full close, so the arm stands. The delegate still gives up
             // its claim that the gesture created the session.
             t.driverCancels();
         },
         true, false, {}, {}, false},
        {"tilt while already armed, then cancel",
         [](LidGesture& t) {
             t.arm(ArmSessionMode::persistent);
             t.tilt();
             t.driverCancels();
         },
         true, false, {}, {}, true},
        {"tilt while already armed, then stall",
         [](LidGesture& t) {
             t.arm(ArmSessionMode::persistent);
             t.tilt();
             t.stall();
             // Six seconds would outlast a grace of 5 s. The session was armed before the tilt, so
             // no grace starts and nothing is disarmed.
             t.loop->advance(6);
             t.pump();
         },
         true, false, {}, {}, false},
        {"stall, then the lid closes within the grace",
         [](LidGesture& t) {
             t.tilt();
             t.stall();
             // The lid shuts 3 s into the grace, and the next 3 s carry the clock to 6 s, past the
             // deadline. The arm still stands, and with no cancel received it still counts as the
             // gesture's.
             t.loop->advance(3);
             t.lid(Sim::LidState::closed);
             t.loop->advance(3);
             t.pump();
         },
         true, true, {}, {stalled, "gesture: stall grace ended (lid shut; arm stands)"}, false},
        {"stall, and the lid never closes",
         [](LidGesture& t) {
             t.tilt();
             t.stall();
             // The 5 s grace is bracketed: still armed at 4.9 s, disarmed by 5.1 s.
             t.loop->advance(4.9);
             t.pump();
             EXPECT_TRUE(t.delegate->isArmed()) << "disarmed before the grace ran out";
             t.loop->advance(0.2);
             t.pump();
         },
         false, false, {Reason::stoppedEarly}, {stalled, expired}, false},
        // The driver sends no cancel of its own after a stall; one already on
        // its way to the main queue can still arrive within the grace.
        {"stall, then a cancel already under way arrives",
         [](LidGesture& t) {
             t.tilt();
             t.stall();
             // The cancel arrives 1 s into the grace and the clock then runs on to 6 s. A single
             // stoppedEarly and no expiry line show that the grace timer did not disarm a second
             // time.
             t.loop->advance(1);
             t.driverCancels();
             t.loop->advance(5);
             t.pump();
         },
         false, false, {Reason::stoppedEarly}, {stalled, "gesture: stall grace ended (driver cancelled gesture)"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        startWithGesture();
        c.scenario(*this);
        EXPECT_EQ(delegate->isArmed(), c.armedAfter);
        EXPECT_EQ(flagSet(), c.armedAfter);
        EXPECT_EQ(disarms(), c.disarms);
        EXPECT_EQ(testProbe(delegate).gestureCreatedArm(), c.createdAfter);
        // However the scenario went, no grace timer may be left running, or it could act on a
        // later session.
        EXPECT_FALSE(testProbe(delegate).stallGraceTimer().isValid());
        for (const auto& line : c.lines) {
            EXPECT_TRUE(logged(line)) << line;
        }
        // The empty case comes first because back() needs at least one line. Rows whose last line
        // is not the expiry must also show that the expiry was never logged.
        if (c.lines.empty()) {
            EXPECT_EQ(logText().find("gesture: stall"), std::string::npos) << logText();
        } else if (c.lines.back() != expired) {
            EXPECT_FALSE(logged(expired));
        }
        EXPECT_EQ(fading(), c.fades);
    }
}

TEST_F(LidGesture, AClosedLidAfterTheGestureEndsAtTheNextOpenLikeAnyOneCloseSession) {
    startWithGesture();
    tilt();
    lid(Sim::LidState::closed);
    // This cancel would end an unfinished gesture, but the lid has already shut. The session lasts
    // until the open, and its reason is then lidOpened, not stoppedEarly.
    driverCancels();
    ASSERT_TRUE(delegate->isArmed());
    EXPECT_FALSE(overlay->view.renderingActive());  // paused at the close
    lid(Sim::LidState::open);
    EXPECT_FALSE(delegate->isArmed());
    EXPECT_EQ(disarms(), std::vector<Reason>{Reason::lidOpened});
    // The overlay still on screen renders and watches again.
    EXPECT_TRUE(overlay->view.renderingActive());
    EXPECT_TRUE(overlay->staleWatchdog.isValid());
}

TEST_F(LidGesture, ASessionEndedAndArmedAnotherWayIsNotTheGesturesToEnd) {
    startWithGesture();
    tilt();
    delegate->disarmFromMenu();
    pump();
    // The new session has the same one-close mode as the gesture's, so the mode cannot tell them
    // apart. The delegate must have dropped its claim when the first session ended.
    ASSERT_EQ(arm(ArmSessionMode::oneClose), StateChangeOutcome::applied);
    driverCancels();
    EXPECT_TRUE(delegate->isArmed());
    stall();
    // Six seconds pass the 5 s grace, so a grace started wrongly for this session would have
    // disarmed it by now.
    loop->advance(6);
    pump();
    EXPECT_TRUE(delegate->isArmed());
    EXPECT_EQ(disarms(), std::vector<Reason>{Reason::user});
}

TEST_F(LidGesture, UnderReduceMotionTheGestureOnlyWatchesForAStall) {
    setReduceMotion(true);
    startWithGesture();
    tilt();
    ASSERT_TRUE(testProbe(delegate).gestureCreatedArm());
    // The tilt arms as usual, but the overlay stays hidden and is given no accent. Its watchdog
    // runs all the same, because a stalled stream still has to be noticed.
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(overlay->appliedAccent.has_value());
    EXPECT_TRUE(overlay->staleWatchdog.isValid());
    driverCancels();
    EXPECT_FALSE(overlay->staleWatchdog.isValid());
    EXPECT_FALSE(overlay->view.sheet.fading());
    EXPECT_EQ(disarms(), std::vector<Reason>{Reason::stoppedEarly});
    // Every lid open watches the stream again.
    lid(Sim::LidState::closed);
    EXPECT_FALSE(overlay->staleWatchdog.isValid());
    // The session ended with the cancel above, so this watchdog is started by the lid opening and
    // not by an arm.
    lid(Sim::LidState::open);
    EXPECT_TRUE(overlay->staleWatchdog.isValid());
}

TEST_F(LidGesture, ArmedCloseShowsTheOverlayOnlyWhenItMayFollow) {
    struct Case {
        const char* name;
        std::function<void(LidGesture&)> before;
        bool plays;
    };
    const std::vector<Case> cases = {
        {"armed", [](LidGesture& t) { t.arm(); }, true},
        {"not armed", [](LidGesture&) {}, false},
        {"armed under Reduce Motion",
         [](LidGesture& t) {
             t.setReduceMotion(true);
             t.arm();
         },
         false},
        {"armed in home-server mode",
         [](LidGesture& t) {
             t.prefs()->set("homeServerEnabled", true);
             t.arm();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        startWithGesture();
        c.before(*this);
        // The callback is sent in every row, even where the driver would not be following, so the
        // delegate's own conditions are what is tested.
        armedClose(true);
        EXPECT_EQ(testProbe(delegate).armedClosePlaying(), c.plays);
        EXPECT_EQ(overlay->isVisible(), c.plays);
        EXPECT_EQ(driver->followsArmedClose(), c.plays);
    }
}

TEST_F(LidGesture, ArmedCloseReleaseFadesUnlessTheLidClosed) {
    for (const bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "after a full close" : "before the lid closed");
        fresh();
        startWithGesture();
        arm(ArmSessionMode::persistent);
        armedClose(true);
        ASSERT_TRUE(testProbe(delegate).armedClosePlaying());
        // A fade is expected only while the lid is still open. After a full close the release must
        // end the playing state without one.
        if (closes) lid(Sim::LidState::closed);
        armedClose(false);
        EXPECT_FALSE(testProbe(delegate).armedClosePlaying());
        EXPECT_EQ(fading(), !closes);
        EXPECT_TRUE(delegate->isArmed());
    }
}

TEST_F(LidGesture, TiltDuringAnArmedCloseTakesOverWithoutANewOverlay) {
    startWithGesture();
    arm();
    armedClose(true);
    // Showing the overlay applies an accent, so clearing the record first makes a second showing
    // visible. It must still be empty after the tilt.
    overlay->appliedAccent.reset();
    tilt();
    EXPECT_FALSE(testProbe(delegate).armedClosePlaying());
    // The session was armed before the tilt, so a later cancel of this gesture may not end it.
    EXPECT_FALSE(testProbe(delegate).gestureCreatedArm());
    EXPECT_FALSE(overlay->appliedAccent.has_value());
}

TEST_F(LidGesture, DisarmDuringAnArmedCloseCancelsIt) {
    startWithGesture();
    arm(ArmSessionMode::persistent);
    armedClose(true);
    delegate->disarmFromMenu();
    pump();
    EXPECT_FALSE(testProbe(delegate).armedClosePlaying());
    // Following is allowed only while armed, so the disarm withdraws it from the driver as well as
    // cancelling the animation.
    EXPECT_FALSE(driver->followsArmedClose());
    EXPECT_TRUE(fading());
}

// The thermal disarm tidies a gesture that has not closed the lid.
TEST_F(LidGesture, ThermalDisarmTidiesAnUnfinishedGesture) {
    // The rows differ in what is left to tidy. Half closed, the overlay fades and its watchdog
    // stays valid; under Reduce Motion there is no fade and the watchdog stops. After a full close
    // there is no fade and the activation is not cancelled.
    struct Case {
        const char* name;
        bool reduceMotion;
        bool closesFirst;
        bool fades;
        bool watchdogAfter;
        bool activationCancelled;
    };
    const std::vector<Case> cases = {
        {"half closed", false, false, true, true, true},
        {"half closed under Reduce Motion", true, false, false, false, true},
        {"after a full close", false, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        setReduceMotion(c.reduceMotion);
        startWithGesture();
        tilt();
        // Moves the target away from 0, so a target of 0 at the end can only come from the
        // cancelled activation.
        driver->onProgress(0.5, 70);
        if (c.closesFirst) lid(Sim::LidState::closed);
        Sim::Control::setThermal(Sim::Thermal::serious);
        pump();
        EXPECT_FALSE(delegate->isArmed());
        // Heat must be the only reason recorded: tidying the gesture may not add a stoppedEarly of
        // its own.
        EXPECT_EQ(disarms(), std::vector<Reason>{Reason::heat});
        EXPECT_EQ(fading(), c.fades);
        EXPECT_EQ(overlay->staleWatchdog.isValid(), c.watchdogAfter);
        // A cancelled activation sends the overlay back to open.
        EXPECT_EQ(overlay->view.tTarget() == 0.0, c.activationCancelled);
        EXPECT_FALSE(testProbe(delegate).gestureCreatedArm());
    }
}

TEST_F(LidGesture, CapsLockSessionsColourTheOverlayGreen) {
    startWithGesture();
    const VoidAccent standard{Quill::Color::light, Quill::Color::blue, Quill::Color::deep, Quill::Color::dusk,
                              Quill::Color::night};
    // No module hub is installed yet, so this is the palette the delegate gives without any
    // module.
    EXPECT_EQ(delegate->voidOverlayPalette(), standard);
    delegate->installModuleHub();
    const auto capsLock = runtime<CapsLockRuntime>();
    ASSERT_TRUE(capsLock);
    // Caps Lock on, but its arm fails: nothing armed, nothing of Caps Lock's.
    inject("lidSleep.set", 1);
    capsLock->capsLockArmingChanged(true);
    pump();
    ASSERT_FALSE(delegate->isArmed());
    EXPECT_FALSE(capsLock->capsLockOwnsSession());
    EXPECT_EQ(delegate->voidOverlayPalette(), standard);
    // The injected failure must be gone before the next arm, which has to succeed.
    Sim::Control::clearFailures();
    prefs()->set("capsLockOneClose", true);  // the session stays one for the next close
    arm();
    EXPECT_EQ(delegate->voidOverlayPalette(), standard);  // a menu session
    // The session is already armed, so this changes its owner. The palette follows the owner,
    // which is why it was still standard just before.
    capsLock->capsLockArmingChanged(true);  // Caps Lock on takes it over
    ASSERT_TRUE(capsLock->capsLockOwnsSession());
    const VoidAccent caps = delegate->voidOverlayPalette();
    EXPECT_EQ(caps.light, Quill::Color::hex(0xB8FF1F));
    EXPECT_EQ(caps.night, Quill::Color::hex(0x1D2C01));
    // Showing the overlay applies the palette of that moment, so the Caps Lock colours reach it
    // without a separate update.
    armedClose(true);
    EXPECT_EQ(overlay->appliedAccent, caps);
}

}  // namespace
}  // namespace ArmingTest
