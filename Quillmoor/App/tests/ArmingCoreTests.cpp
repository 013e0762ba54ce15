/*
 * These tests drive the app delegate against a simulated Mac: they change the lid, power, heat or
 * displays, let the events through with pump(), and then check the outcome, the kernel flag, the
 * assertions, the log and the notifications. They follow a session from a refused or successful
 * arm, through safety rules and failed clears, to the disarm and what the panel, lock and displays
 * do around a lid close. Timed behaviour runs on a loop that the tests advance by hand, so retries
 * and deadlines take no real time. Table tests rebuild the whole fixture for each row, because
 * injected failures and session state would otherwise carry over.
 */
#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/Arming/HotKeyController.h"

namespace ArmingTest {
namespace {

using Sim::AdapterState;

class ArmRefusals : public ArmingFixture {};

TEST_F(ArmRefusals, EachRefusalLeavesLidSleepAsItWas) {
    // One way an arm can be refused. setUp runs after the launch, so the failure meets the arm and
    // not the start of the app.
    struct Row {
        const char* name;
        std::function<void(ArmRefusals&)> setUp;
        StateChangeOutcome outcome;
        const char* line;
        const char* notification;  // nullptr: none
    };
    const std::vector<Row> rows = {
        {"flag set refused", [](ArmRefusals& t) { t.inject("lidSleep.set"); }, StateChangeOutcome::kernelFailed,
         "arm FAILED: QuillmoorController.enable() did not succeed", nullptr},
        {"idle-sleep assertion refused",
         [](ArmRefusals& t) {
             // This row and the next inject the same failure. The simulated OS version decides
             // which assertion meets it: with 15.4.0 the arm fails in enable(), without it the
             // power transition protection fails first and logs its own line.
             Sim::Control::setOSVersion("15.4.0");
             t.inject("assertion.create");
         },
         StateChangeOutcome::kernelFailed, "arm FAILED: QuillmoorController.enable() did not succeed", nullptr},
        {"power-transition assertion refused", [](ArmRefusals& t) { t.inject("assertion.create"); },
         StateChangeOutcome::kernelFailed, "power transition protection FAILED to activate", nullptr},
        {"thermal serious", [](ArmRefusals&) { Sim::Control::setThermal(Sim::Thermal::serious); },
         StateChangeOutcome::thermalBlocked, "arm blocked by thermal safety (state serious)", "com.orvane.quillmoor.thermalArmBlocked"},
        {"thermal critical", [](ArmRefusals&) { Sim::Control::setThermal(Sim::Thermal::critical); },
         StateChangeOutcome::thermalBlocked, "arm blocked by thermal safety (state critical)", "com.orvane.quillmoor.thermalArmBlocked"},
        {"display list unreadable", [](ArmRefusals& t) { t.inject("displays.list"); }, StateChangeOutcome::displayCheckFailed,
         "arm blocked: online display topology unavailable", nullptr},
        {"charger-only rule on battery",
         [](ArmRefusals& t) {
             // The refusal needs all three settings together: Always On at Home enabled, arming on
             // battery not allowed, and the adapter on battery.
             t.prefs()->set("alwaysOnAtHomeEnabled", true);
             t.prefs()->set("alwaysOnArmsOnBattery", false);
             Sim::Control::setAdapter(AdapterState::battery);
         },
         StateChangeOutcome::pluggedInOnlyBlocked, "arm blocked by Always On While Plugged In (won't arm on battery power)",
         "com.orvane.quillmoor.chargerOnlyArmBlocked"},
        {"hardware observation unavailable",
         [](ArmRefusals& t) {
             // The launch could not make it either.
             testProbe(t.delegate).powerSourceObserver().reset();
             // The observer has to be gone before the failure is injected. An arm creates only a
             // missing observer, so with a working one the failure would never be met and the arm
             // would succeed.
             t.inject("powerSources.notification");
         },
         StateChangeOutcome::kernelFailed, "arm blocked: hardware observation unavailable",
         "com.orvane.quillmoor.hardwareObservationUnavailable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // GoogleTest sets the fixture up once per test, not per row. This TearDown ends the
        // previous row, or the setup GoogleTest made before the first one, and the SetUp of the
        // last row is matched by GoogleTest's own TearDown.
        TearDown();
        SetUp();
        start();
        row.setUp(*this);
        // The simulated change has to reach the delegate before the arm, or the arm could still
        // decide on the old state.
        pump();
        EXPECT_EQ(arm(), row.outcome);
        EXPECT_FALSE(delegate->isArmed());
        // A refused arm must leave nothing behind: no kernel flag, no assertion and, below, no
        // stored enabled preference.
        EXPECT_FALSE(flagSet());
        EXPECT_EQ(myAssertions(), 0u);
        EXPECT_TRUE(logged(row.line)) << logText();
        if (row.notification) {
            EXPECT_EQ(center->count(row.notification), 1u);
        }
        // If the preference were stored in spite of the refusal, it would claim a session that
        // never began.
        EXPECT_FALSE(prefs()->boolForKey("quillmoorEnabled"));
    }
}

// The low-battery rule ends a running session at 20%, but it does not stop an arm: 5% on battery
// is still applied.
TEST_F(ArmRefusals, ArmingOnBatteryIsAllowedAtAnyLevel) {
    start();
    Sim::Control::setAdapter(AdapterState::battery);
    Sim::Control::setBatteryPercent(5);
    pump();
    EXPECT_EQ(arm(), StateChangeOutcome::applied);
    EXPECT_TRUE(flagSet());
}

class ArmingCore : public ArmingFixture {};

TEST_F(ArmingCore, ArmingTwiceKeepsTheModeAndPublishesOnce) {
    start();
    std::vector<SessionEventKind> kinds;
    // The observer gets events in batches, so they are gathered in one list that covers both arms.
    testProbe(delegate).sessionEvents()->setReportObserver([&](const std::vector<SessionEventKind>& k) { kinds.insert(kinds.end(), k.begin(), k.end()); });
    EXPECT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    // The second arm asks for oneClose and reports applied, yet the live session stays persistent
    // and no second armed event is published.
    EXPECT_EQ(arm(ArmSessionMode::oneClose), StateChangeOutcome::applied);
    EXPECT_EQ(testProbe(delegate).armSessionMode(), ArmSessionMode::persistent);
    size_t armedKinds = 0;
    // The comparison gives 0 or 1, so the sum is the number of armed events.
    for (const auto& k : kinds) armedKinds += k.kind == SessionEventKind::Case::armed;
    EXPECT_EQ(armedKinds, 1u);
    EXPECT_TRUE(flagSet());
    EXPECT_TRUE(prefs()->boolForKey("quillmoorEnabled"));
    // One idle-sleep assertion and one power-transition assertion.
    EXPECT_EQ(myAssertions(), 2u);
    EXPECT_EQ(disarm(), StateChangeOutcome::applied);
    EXPECT_FALSE(flagSet());
    EXPECT_EQ(myAssertions(), 0u);
    EXPECT_TRUE(logged("disarmed"));
}

// The delay starts at 1 s and doubles after each failed retry up to a limit of 60 s, so 32 is
// followed by 60 and not 64.
TEST_F(ArmingCore, UnconfirmedClearRetriesWithBackoffUntilConfirmed) {
    start();
    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    // Without a count the failure lasts until clearFailure() removes it, so the disarm and all the
    // retries in the loop below meet it.
    inject("lidSleep.clear");
    EXPECT_EQ(disarm(), StateChangeOutcome::kernelFailed);
    EXPECT_TRUE(delegate->kernelRestoreOwed());
    EXPECT_EQ(delegate->statusIconState(), StatusIconState::restorePending);
    EXPECT_TRUE(logged("disarm FAILED: kernel flag clear not confirmed; entering visible retry state"));
    EXPECT_EQ(center->count("com.orvane.quillmoor.kernelRestoreFailed"), 1u);

    // A second unconfirmed disarm posts nothing new and keeps the delay.
    EXPECT_EQ(disarm(), StateChangeOutcome::kernelFailed);
    EXPECT_EQ(center->count("com.orvane.quillmoor.kernelRestoreFailed"), 1u);
    EXPECT_DOUBLE_EQ(testProbe(delegate).kernelRestoreRetryDelay(), 1.0);

    std::vector<double> delays;
    double expectedNext = 1.0;
    for (int i = 0; i < 8; ++i) {
        // Each turn advances by exactly the delay now in force, so one retry falls due per turn.
        // The first turn waits 1 s and leaves 2, the sixth waits 32 and leaves 60, and the last
        // two stay at 60.
        loop->advance(expectedNext);
        pump();
        delays.push_back(testProbe(delegate).kernelRestoreRetryDelay());
        expectedNext = testProbe(delegate).kernelRestoreRetryDelay();
    }
    EXPECT_EQ(delays, (std::vector<double>{2, 4, 8, 16, 32, 60, 60, 60}));
    EXPECT_TRUE(logged("kernel flag restoration retry failed; next attempt in 60s"));

    Sim::Control::clearFailure("lidSleep.clear");
    // The last failed retry set the next one 60 s ahead, so the failure has to be lifted before
    // this advance.
    loop->advance(60);
    pump();
    EXPECT_FALSE(delegate->kernelRestoreOwed());
    EXPECT_TRUE(logged("kernel flag restoration confirmed after retry"));
    // The confirmed clear also withdraws the failure notification, so the user is not left with a
    // warning that no longer holds.
    EXPECT_EQ(center->removed, (std::vector<std::string>{"com.orvane.quillmoor.kernelRestoreFailed"}));
    EXPECT_FALSE(flagSet());
}

TEST_F(ArmingCore, TheFreshConnectionFallbackKeepsTransitionProtectionWhenAskedTo) {
    start();
    auto& protection = testProbe(delegate).quillmoor()->transitionProtection();
    // The condition is replaced so that protection counts as required here whatever the simulated
    // system would answer.
    protection.isRequired = [] { return true; };
    // With keep true the protection is still held when the second pass begins, so activate() must
    // also succeed on protection already held.
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keeping" : "releasing");
        ASSERT_TRUE(protection.activate());
        inject("lidSleep.clear", 2);  // both attempts on the own connection fail
        // The two injected failures use up both attempts on the own connection. The third attempt,
        // on a fresh connection, clears the flag, so the call still returns true.
        EXPECT_TRUE(delegate->clearKernelFlag(keep));
        EXPECT_TRUE(logged("kernel flag clear failed on primary connection; trying fresh connection"));
        EXPECT_EQ(protection.isHeld(), keep);
    }
}

TEST_F(ArmingCore, ALaunchWithTheLidClosedKnowsItIsClosed) {
    // The lid is closed before the launch, so no lid event follows; the session has to read the
    // state at the start.
    Sim::Control::setLid(Sim::LidState::closed);
    start();
    EXPECT_TRUE(testProbe(delegate).sessionEvents()->snapshot().lidClosed);
    // Not an armed close: no closed-lid part began.
    EXPECT_FALSE(testProbe(delegate).sessionEvents()->snapshot().closedSince.has_value());
}

// When the flag can't be set again, a live session can't be trusted to keep the Mac awake. It ends
// with a stoppedEarly event and does not stay armed in name only.
TEST_F(ArmingCore, FailedReArmOfALiveSessionEndsIt) {
    start();
    std::vector<SessionEventKind> kinds;
    testProbe(delegate).sessionEvents()->setReportObserver([&](const std::vector<SessionEventKind>& k) { kinds.insert(kinds.end(), k.begin(), k.end()); });
    ASSERT_EQ(arm(), StateChangeOutcome::applied);
    // Injected after the first arm, so that only the second one meets the refused flag.
    inject("lidSleep.set");
    EXPECT_EQ(arm(), StateChangeOutcome::kernelFailed);
    EXPECT_FALSE(delegate->isArmed());
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), SessionEventKind::disarmed(SessionEndReason::of(SessionEndReason::Case::stoppedEarly)));
}

// The arm makes only the observers that are missing: the working one stays,
// with the edges it delivers, whatever a second creation would do.
TEST_F(ArmingCore, ArmingKeepsTheWorkingPowerSourceObserver) {
    start();
    const PowerSourceObserver* launched = testProbe(delegate).powerSourceObserver().get();
    ASSERT_NE(launched, nullptr);
    // This single failure waits for the next observer creation. If either arm replaced the working
    // observer, it would meet the failure and be refused as hardware observation unavailable.
    inject("powerSources.notification", 1);
    EXPECT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    EXPECT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied) << "re-arm of the live session";
    EXPECT_EQ(testProbe(delegate).powerSourceObserver().get(), launched);
    EXPECT_FALSE(logged("arm blocked: hardware observation unavailable"));

    // An unchanged pointer alone does not show that the observer still works, so a real change of
    // power source has to come through it.
    Sim::Control::setAdapter(AdapterState::battery);
    pump();
    EXPECT_TRUE(logged("re-applied quillmoor flag after power-source change (AC Power -> Battery Power)")) << logText();
}

TEST_F(ArmingCore, AnObserverTheLaunchCouldNotMakeIsMadeByTheArm) {
    // The count of 1 is used up by the launch. The arm's own attempt then succeeds, and the
    // missing observer does not block it.
    inject("powerSources.notification", 1);
    start();
    ASSERT_FALSE(testProbe(delegate).powerSourceObserver());
    EXPECT_EQ(arm(), StateChangeOutcome::applied);
    EXPECT_TRUE(testProbe(delegate).powerSourceObserver());
}

// Charger and level change at once: the second message reaches the observer
// while the first one's callback arms (through Always On at Home).
TEST_F(ArmingCore, APlugInThatArmsCompletesWhileTheNextPowerChangeArrives) {
    prefs()->set("alwaysOnAtHomeEnabled", true);
    // The Mac starts on battery, so the self-arm call below leaves the session unarmed and the
    // later plug-in is what arms.
    Sim::Control::setAdapter(AdapterState::battery);
    start();
    delegate->startAlwaysOnSelfArm(false);
    pump();
    ASSERT_FALSE(delegate->isArmed());
    const PowerSourceObserver* launched = testProbe(delegate).powerSourceObserver().get();
    // No pump() stands between the two changes, so both are waiting when the first callback runs.
    // With one in between, the charger's callback would be over before the level change arrived.
    Sim::Control::setAdapter(AdapterState::ac);
    Sim::Control::setBatteryPercent(55);
    pump();
    EXPECT_TRUE(delegate->isArmed());
    EXPECT_TRUE(logged("self-arm: alwaysOnAtHome pluggedIn, arm applied")) << logText();
    // The arm runs inside the observer's own callback. Replacing the observer there would destroy
    // the object whose code is still running.
    EXPECT_EQ(testProbe(delegate).powerSourceObserver().get(), launched) << "replaced inside its own callback";
}

class SafetyDisarms : public ArmingFixture {};

TEST_F(SafetyDisarms, EachRuleEndsTheSessionAndTellsTheUserAfterAConfirmedClear) {
    // One safety rule. The entries of after are applied one by one with a pump() between them,
    // because several rules compare a reading with the one before.
    struct Row {
        const char* name;
        std::function<void()> before;  // before arming
        std::vector<std::function<void(AppDelegate&)>> after;  // after arming: the changes, one at a time
        const char* line;
        const char* notification;
        SessionEndReason reason;
    };
    using R = SessionEndReason;
    // The charger row shows that the 20% limit also holds on AC: the level falls from 30 through
    // 25 to 19 with the charger connected, and the log line says so.
    const std::vector<Row> rows = {
        {"battery telemetry missing twice",
         [] { Sim::Control::setAdapter(AdapterState::battery); },
         // The second check is a display wake's re-apply.
         {[](AppDelegate&) { Sim::Control::setBatteryPercent(std::nullopt); },
          [](AppDelegate& d) { d.reapplyArmedState("re-applied quillmoor flag after display wake"); }},
         "battery percentage unavailable twice while safety enabled; disarming",
         "com.orvane.quillmoor.batteryTelemetryUnavailable", R::of(R::Case::stoppedEarly)},
        {"low-battery crossing",
         [] {
             Sim::Control::setAdapter(AdapterState::battery);
             // Arming at 22% leaves room for a crossing. 21% must not disarm yet, and 20% must,
             // because the limit itself counts as low.
             Sim::Control::setBatteryPercent(22);
         },
         {[](AppDelegate&) { Sim::Control::setBatteryPercent(21); }, [](AppDelegate&) { Sim::Control::setBatteryPercent(20); }},
         "low battery (20% <= 20%); disarming", "com.orvane.quillmoor.lowBatteryDisarm", R::of(R::Case::lowBattery)},
        {"charger not keeping up",
         [] { Sim::Control::setBatteryPercent(30); },
         {[](AppDelegate&) { Sim::Control::setBatteryPercent(25); }, [](AppDelegate&) { Sim::Control::setBatteryPercent(19); }},
         "low battery (19% <= 20%, on AC: charger not keeping up); disarming", "com.orvane.quillmoor.lowBatteryDisarm",
         R::of(R::Case::lowBattery)},
        {"thermal serious", [] {}, {[](AppDelegate&) { Sim::Control::setThermal(Sim::Thermal::serious); }},
         "thermal safety triggered while armed (state serious); disarming", "com.orvane.quillmoor.thermalDisarmed",
         R::of(R::Case::heat)},
        {"display list lost", [] {},
         {[](AppDelegate&) {
             // The list is made unreadable first. Adding the display then makes the delegate look
             // at the list and find that it can't be read.
             Sim::Control::injectFailure("displays.list", std::nullopt, -1);
             Sim::Control::addDisplay(Sim::Control::DisplayKind::external);
         }},
         "display topology became unavailable while armed; disarming", "com.orvane.quillmoor.displayCheckFailed",
         R::of(R::Case::stoppedEarly)},
    };
    // The rules run once with a clear that works and once with a refused one, as the session end
    // and the message to the user depend on it differently.
    for (bool clearFails : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (clearFails ? " (clear refused)" : ""));
            TearDown();
            SetUp();
            start();
            row.before();
            pump();
            std::vector<SessionEventKind> kinds;
            testProbe(delegate).sessionEvents()->setReportObserver(
                [&](const std::vector<SessionEventKind>& k) { kinds.insert(kinds.end(), k.begin(), k.end()); });
            // A persistent session does not end by itself at a lid opening, so the disarm seen
            // below comes from the rule.
            ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
            // Injected only after the arm, so the refused clear is the one the safety disarm
            // makes.
            if (clearFails) inject("lidSleep.clear");
            for (const auto& change : row.after) {
                change(*delegate);
                pump();
            }
            // The session ends in both cases. A refused clear leaves the flag set and the restore
            // owed, but does not bring the session back.
            EXPECT_FALSE(delegate->isArmed());
            EXPECT_TRUE(logged(row.line)) << logText();
            EXPECT_NE(std::find(kinds.begin(), kinds.end(), SessionEventKind::disarmed(row.reason)), kinds.end());
            if (clearFails) {
                EXPECT_TRUE(flagSet());
                EXPECT_TRUE(delegate->kernelRestoreOwed());
                // The rule's message would suggest that the Mac can sleep again. While the flag is
                // still set that is not true, so nothing is posted under this name.
                EXPECT_EQ(center->count(row.notification), 0u);
            } else {
                EXPECT_FALSE(flagSet());
                EXPECT_EQ(myAssertions(), 0u);
                EXPECT_EQ(center->count(row.notification), 1u);
            }
        }
    }
}

// The rule needs a crossing, not just a low level. Armed at 15% on battery, a drop to 14% changes
// nothing, but plugging in and unplugging again at 14% counts as a new crossing and disarms.
TEST_F(SafetyDisarms, BatteryAlreadyLowAtArmDoesNotDisarmWithoutACrossing) {
    start();
    Sim::Control::setAdapter(AdapterState::battery);
    Sim::Control::setBatteryPercent(15);
    pump();
    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    Sim::Control::setBatteryPercent(14);
    pump();
    EXPECT_TRUE(delegate->isArmed());
    Sim::Control::setAdapter(AdapterState::ac);
    pump();
    Sim::Control::setAdapter(AdapterState::battery);
    pump();
    EXPECT_FALSE(delegate->isArmed());
    EXPECT_TRUE(logged("low battery (14% <= 20%); disarming"));
}

class ArmedSessionOnTheSimulatedMac : public ArmingFixture {};

TEST_F(ArmedSessionOnTheSimulatedMac, OneCloseSessionAroundTheLid) {
    start();
    ASSERT_EQ(arm(ArmSessionMode::oneClose), StateChangeOutcome::applied);
    Sim::Control::setLid(Sim::LidState::closed);
    // Closing the lid would normally put the Mac to sleep; the awake phase below shows that the
    // session's flag holds it.
    pump();
    EXPECT_EQ(machine().phase, Sim::PowerPhase::awake);
    EXPECT_TRUE(delegate->isArmed());

    Sim::Control::setLid(Sim::LidState::open);
    pump();
    // A oneClose session covers one close, so the opening ends it without a call to disarm().
    EXPECT_FALSE(delegate->isArmed());
    EXPECT_FALSE(flagSet());
    EXPECT_EQ(myAssertions(), 0u);
    EXPECT_TRUE(logged("lid state notification: closed -> open"));
    EXPECT_TRUE(logged("disarmed"));
    EXPECT_FALSE(testProbe(delegate).sleepAfterDisarmWatch().isPending());  // the lid is open
}

TEST_F(ArmedSessionOnTheSimulatedMac, DisarmWithTheLidClosedLetsTheMacSleep) {
    start();
    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    ASSERT_EQ(machine().phase, Sim::PowerPhase::awake);
    // The closed lid is what starts the 30 s watch after a disarm. Here the Mac sleeps as soon as
    // the flag is gone, and the watch ends with that.
    EXPECT_EQ(disarm(), StateChangeOutcome::applied);
    pump();
    EXPECT_TRUE(logged("sleep after disarm: watching for 30 s"));
    EXPECT_EQ(machine().phase, Sim::PowerPhase::asleep);
    EXPECT_NE(logText().find("sleep after disarm: slept after disarm ("), std::string::npos) << logText();
    EXPECT_FALSE(testProbe(delegate).sleepAfterDisarmWatch().isPending());
}

TEST_F(ArmedSessionOnTheSimulatedMac, AWatchedMacThatStaysAwakeNamesWhatHoldsIt) {
    start();
    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    // Another process keeps the Mac from sleeping on lid close.
    const pid_t child = fork();
    if (child == 0) {
        IOKit::IOPMAssertionID id = 0;
        if (IOKit::IOPMAssertionCreateWithProperties({{"AssertType", "PreventSystemSleep"}, {"AssertName", "render"}, {"AppliesOnLidClose", true}}, &id) != IOKit::kIOReturnSuccess)
            _exit(1);
        // The assertion lasts as long as its process, so the child waits here until the parent
        // kills it.
        pause();
        _exit(0);
    }
    // Waits for the child's assertion, the third after the session's two, for at most 200 times 10
    // ms, or 2 s. A disarm before that could let the Mac sleep and end the watch early.
    for (int i = 0; i < 200 && machine().assertions.size() < 3; ++i) usleep(10000);
    EXPECT_EQ(disarm(), StateChangeOutcome::applied);
    // The watch lasts 30 s, so this advance takes it to its end while the child still holds the
    // Mac awake.
    loop->advance(30);
    pump();
    // The child is killed only after the watch has reported, and waitpid() collects it so that no
    // zombie process remains.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_NE(logText().find("sleep after disarm: could not sleep (sleep disabled false, holders: "), std::string::npos) << logText();
    EXPECT_EQ(center->count("com.orvane.quillmoor.couldNotSleep"), 1u);
}

}  // namespace
}  // namespace ArmingTest

namespace ArmingTest {
namespace {

TEST_F(ArmingCore, OptionChordFromTheSimulatedKeyboardFiresOnce) {
    start();
    int pressed = 0;
    HotKeyController hotKeys([&] { ++pressed; });
    hotKeys.start();
    // The 0x60 value is sent twice because a system may repeat the same flags. The repeat must not
    // count as a second press, so the total stays at 1.
    for (uint64_t flags : {uint64_t{0x20}, uint64_t{0x60}, uint64_t{0x60}, uint64_t{0}}) {
        Events::postFlagsChanged(flags);
        pump();
    }
    EXPECT_EQ(pressed, 1);
    // The first controller is already installed, so this failure meets only the second one, which
    // has to report it and stay inactive.
    inject("events.globalMonitor");
    HotKeyController broken([] {});
    broken.start();
    EXPECT_TRUE(logged("Option + Option monitor FAILED to install; shortcut arming inactive"));
}

}  // namespace
}  // namespace ArmingTest

#include "Platform/DisplayServices/DisplayServices.h"
#include "Platform/Session/LoginWindow.h"

namespace ArmingTest {
namespace {

// The tests for darkening the built-in panel and for the lock when the lid opens. A marker file
// holds the debt: it exists from the darkening until the brightness has been restored.
class PanelAndLock : public ArmingFixture {
public:
    uint32_t builtIn() {
        for (const auto& d : machine().displays) {
            if (d.builtIn) return d.id;
        }
        // No built-in panel in the list gives 0.
        return 0;
    }
    bool markerExists() { return std::filesystem::exists(InternalDisplayBrightnessController::recoveryFile()); }
    // An armed close with the panel mirrored to an external display.
    void armedMirroredClose() {
        start();
        auto external = Sim::Control::addDisplay(Sim::Control::DisplayKind::external);
        ASSERT_TRUE(external);
        // The external display mirrors the built-in one, so the panel remains online after the
        // close and the delegate has to darken it itself.
        Sim::Control::mirrorDisplay(*external, builtIn());
        pump();
        // oneClose makes the later opening end the session, which the lock and restore tests rely
        // on.
        ASSERT_EQ(arm(ArmSessionMode::oneClose), StateChangeOutcome::applied);
        delegate->lidStateChanged(LidHardwareEvent::closed);  // the mirrored panel stays online
        pump();
    }
};

TEST_F(PanelAndLock, DarkeningKeepsTheFirstMarkerAndRestoreBringsItBack) {
    start();
    const uint32_t panel = builtIn();
    DisplayServices::setCurrentBrightness(panel, 0.6f);
    auto& brightness = *testProbe(delegate).internalDisplayBrightness();
    // Restoring is harmless without a marker, so callers need not know whether anything was
    // darkened.
    EXPECT_EQ(brightness.restore("nothing to do"), RestoreOutcome::nothingOwed);  // no marker: silent
    EXPECT_EQ(brightness.darken(), DarkenOutcome::darkened);
    EXPECT_TRUE(markerExists());
    EXPECT_FLOAT_EQ(DisplayServices::currentBrightness(panel), 0.0f);
    // If the second call stored the current brightness, it would save 0 and the restore would
    // leave the panel dark for good.
    EXPECT_EQ(brightness.darken(), DarkenOutcome::darkened);  // only re-applies 0; the first brightness survives
    EXPECT_EQ(brightness.restore("disarmed"), RestoreOutcome::restored);
    EXPECT_FALSE(markerExists());
    EXPECT_NEAR(DisplayServices::currentBrightness(panel), 0.6f, 0.001f);
    EXPECT_TRUE(logged("built-in display brightness restored (disarmed)"));

    // A panel already dark needs no marker.
    DisplayServices::setCurrentBrightness(panel, 0.0f);
    // Nothing is owed for a panel that was at 0 before, so a later restore won't light it.
    EXPECT_EQ(brightness.darken(), DarkenOutcome::alreadyDark);
    EXPECT_FALSE(markerExists());
}

TEST_F(PanelAndLock, TheMarkerReachesTheDiskBeforeThePanelGoesDark) {
    start();
    DisplayServices::setCurrentBrightness(builtIn(), 0.6f);
    std::vector<std::filesystem::path> synced;
    // The hook runs at each sync and checks that the panel is still at 0.6. A process that stops
    // right after darkening then leaves a marker to restore from.
    InternalDisplayBrightnessController::syncedForTesting = [&](const std::filesystem::path& p) {
        synced.push_back(p);
        EXPECT_FLOAT_EQ(DisplayServices::currentBrightness(builtIn()), 0.6f) << "still lit while the marker is written";
    };
    EXPECT_EQ(testProbe(delegate).internalDisplayBrightness()->darken(), DarkenOutcome::darkened);
    // The hook is static and refers to locals of this test, so it has to be removed before they go
    // out of scope.
    InternalDisplayBrightnessController::syncedForTesting = nullptr;
    const auto marker = InternalDisplayBrightnessController::recoveryFile();
    // Two syncs are expected: the file's data first and its directory second. Without the second,
    // the rename might not survive a crash.
    ASSERT_EQ(synced.size(), 2u);
    EXPECT_EQ(synced[0].parent_path(), marker.parent_path());  // the data, under its temporary name
    EXPECT_NE(synced[0], marker);
    EXPECT_EQ(synced[1], marker.parent_path());  // then the rename
    // Only the owner may read and write the marker.
    EXPECT_EQ(std::filesystem::status(marker).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(testProbe(delegate).internalDisplayBrightness()->restore("disarmed"), RestoreOutcome::restored);
}

// The first two rows fail when the zero brightness is verified, the last two before anything is
// written. No row may leave a marker, as a later restore would act on a darkening that did not
// happen.
TEST_F(PanelAndLock, DarkenFailuresLeaveThePanelLitAndSayWhy) {
    struct Row { const char* point; const char* line; bool markerKept; };
    const std::vector<Row> rows = {
        {"displayServices.set", "built-in display brightness-zero verification FAILED", false},
        {"displayServices.ignore", "built-in display brightness-zero verification FAILED", false},
        {"displayServices.get", "built-in display brightness unavailable; panel was not darkened", false},
        {"displays.list", "built-in display brightness unavailable; panel was not darkened", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.point);
        TearDown();
        SetUp();
        start();
        // The failure is injected after the launch and for one use only, so darken() is the call
        // that meets it.
        inject(row.point, 1);
        EXPECT_EQ(testProbe(delegate).internalDisplayBrightness()->darken(), DarkenOutcome::failed);
        EXPECT_TRUE(logged(row.line)) << logText();
        EXPECT_EQ(markerExists(), row.markerKept);
        EXPECT_EQ(center->count("com.orvane.quillmoor.displayDarkenFailure"), 1u);
    }
}

TEST_F(PanelAndLock, MirroredCloseDefersTheLockUntilTheLidOpens) {
    armedMirroredClose();
    // The mirrored external display decides the hold, and the policy stays in lidClosed to
    // remember that a lock is still to come at the opening.
    EXPECT_EQ(testProbe(delegate).closedLidDisplayHold(), ClosedLidDisplayHold::mirroring);
    EXPECT_EQ(testProbe(delegate).lidReopenLockPolicy().phase, LidReopenLockPolicy::Phase::lidClosed);
    EXPECT_TRUE(markerExists());
    // An external display is online, so the lock at the close is skipped.
    EXPECT_TRUE(logged("close: lock skipped (not armed or external display online)"));

    delegate->lidStateChanged(LidHardwareEvent::opened);
    pump();
    EXPECT_FALSE(delegate->isArmed());  // the one-close session ended
    // The session is already over here, but the panel stays dark until the lock is confirmed,
    // which takes this short advance of the loop.
    loop->advance(0.1);
    pump();
    EXPECT_EQ(testProbe(delegate).lidReopenLockPolicy().phase, LidReopenLockPolicy::Phase::idle);
    EXPECT_TRUE(logged("reopen: native Lock Screen request sent to loginwindow"));
    EXPECT_TRUE(logged("built-in display brightness restored (lid-open lock confirmed)")) << logText();
    EXPECT_FALSE(markerExists());
}

// If the lock can't be confirmed, the panel must not stay dark forever. Both an ignored request
// and one that can't be sent end with the panel restored and one notification.
TEST_F(PanelAndLock, AnUnconfirmedLockRestoresThePanelAfterTheBound) {
    struct Row { const char* point; const char* failure; };
    for (const auto& row : std::vector<Row>{{"loginwindow.ignore", "confirmationTimedOut"}, {"loginwindow.send", "requestUnavailable"}}) {
        SCOPED_TRACE(row.point);
        TearDown();
        SetUp();
        armedMirroredClose();
        inject(row.point);
        delegate->lidStateChanged(LidHardwareEvent::opened);
        pump();
        // Just past the 5 s limit, so the fail-safe has run in both rows.
        loop->advance(5.1);
        pump();
        EXPECT_TRUE(logged(std::string("lid-open lock failed (") + row.failure + "); restoring panel after bounded attempt"))
            << logText();
        EXPECT_TRUE(logged("built-in display brightness restored (lid-open lock fail-safe)"));
        EXPECT_EQ(center->count("com.orvane.quillmoor.lidLockFailed"), 1u);
        EXPECT_FALSE(markerExists());
    }
}

TEST_F(PanelAndLock, QuitWaitsForTheLockOrTheDeadline) {
    armedMirroredClose();
    // With the lock request ignored, no confirmation comes, so the quit has to wait for the
    // deadline.
    inject("loginwindow.ignore");
    int replies = 0;
    delegate->setTerminationReply([&](bool) { ++replies; });
    EXPECT_EQ(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::later);
    // A second quit request while the first is waiting must not set up another reply, which is why
    // the count below is 1 and not 2.
    EXPECT_EQ(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::later);  // nothing new scheduled
    pump();
    // At the 5 s deadline the app restores the panel and only then lets the quit go on, so it
    // leaves no marker behind.
    loop->advance(5.0);
    pump();
    EXPECT_EQ(replies, 1);
    EXPECT_FALSE(markerExists());
    // A fresh policy has no lock pending, so the next quit need not wait.
    testProbe(delegate).lidReopenLockPolicy() = {};
    EXPECT_EQ(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::now);
}

}  // namespace
}  // namespace ArmingTest

#include "Platform/Tools/Tools.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"

namespace ArmingTest {
namespace {

// With no external display online the lock is sent at the close itself, not put off until the lid
// opens as in the mirrored case.
TEST_F(ArmedSessionOnTheSimulatedMac, ArmedCloseLocksAndPutsTheDisplaysToSleep) {
    start();
    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    // pmset runs as a tool outside the loop's control, so the test waits up to 20 s for its log
    // line. The simulated events are delivered at each check, as nothing else pumps them
    // meanwhile.
    ASSERT_TRUE(loop->runUntil([&] {
        Sim::deliverPendingEvents();
        return logged("pmset displaysleepnow completed");
    }, 20.0)) << logText();
    EXPECT_TRUE(machine().displaysAsleep);
    EXPECT_TRUE(isScreenLocked());
    EXPECT_TRUE(logged("close: native Lock Screen request sent to loginwindow"));
    // The time of the request is kept after pmset has finished.
    EXPECT_TRUE(testProbe(delegate).lastDisplaySleepRequest().has_value());
}

TEST_F(ArmedSessionOnTheSimulatedMac, APmsetThatFailsTwiceIsReported) {
    start();
    Tools::Fault fault;
    // The fault stays in place for both runs of pmset, so the retry fails like the first attempt.
    fault.exitStatus = 1;
    ASSERT_EQ(Tools::setFault("pmset", fault), Sim::Control::Result::done);
    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    // The delegate tries twice and then gives up. The user gets one notification for the pair, not
    // one per attempt.
    ASSERT_TRUE(loop->runUntil([&] { return logged("pmset displaysleepnow exited 1 twice; display may remain lit"); }, 20.0))
        << logText();
    EXPECT_TRUE(logged("pmset displaysleepnow exited 1 (attempt 1); retrying"));
    EXPECT_EQ(center->count("com.orvane.quillmoor.displayDarkenFailure"), 1u);
}

}  // namespace
}  // namespace ArmingTest
