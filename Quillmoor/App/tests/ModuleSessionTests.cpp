// What modules reach of the arming state through the delegate: the self-arm
// environment, Always On's switch through its runtime, the session-ending path, the
// module screen-lock poll and the status menu's model.

#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkHeadline.h"
#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"
#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeRuntime.h"

namespace ArmingTest {
namespace {

using Sim::AdapterState;

// A module runtime that records what the hub delivers.
class RecordingRuntime final : public ModuleRuntime {
public:
    // Deliveries are appended in the order they arrive, so a test can compare a whole vector and
    // notice a repeated delivery as well as a missing one.
    void sessionStarted(ArmSessionMode mode) override { started.push_back(mode); }
    void sessionEnded(const SessionEndReason& reason) override { ended.push_back(reason); }
    // Answers from a plain field, which startWithHub sets before the hub is built around this
    // runtime.
    bool wantsScreenLockEvents() const override { return wantsScreenLock; }
    void screenLockChanged(bool locked) override { screenLocks.push_back(locked); }
    ModuleRuntimeStatus status() override { return shows; }

    bool wantsScreenLock = false;
    ModuleRuntimeStatus shows;
    std::vector<ArmSessionMode> started;
    std::vector<SessionEndReason> ended;
    std::vector<bool> screenLocks;
};

// Fixture for tests that watch arming from the modules' side. The recorder is null until
// startWithHub or restartWithHub has run, so one of them comes before selfArm or lastEnded.
// Self-arming at launch stays a separate step, launchSelfArm, which lets a test put preferences
// and machine state in place first.
class ModuleSessions : public ArmingFixture {
public:
    // The arming core with a module hub that records its deliveries, wired
    // as the launch wires it, Always On's runtime first as in the launch's hub.
    void startWithHub(bool wantsScreenLock = false) {
        // A new recorder for each start, so deliveries from an earlier table row cannot satisfy a
        // later one.
        recorder = std::make_shared<RecordingRuntime>();
        recorder->wantsScreenLock = wantsScreenLock;
        makeDelegate();
        // The runtime is built from the delegate's host reference, so makeDelegate has to come
        // first.
        alwaysOn = AlwaysOnAtHomeRuntime::make(delegate->moduleHostReference(), AlwaysOnAtHomeRuntime::liveEnvironment());
        // The last argument is the hub's screen-lock reader. It looks at the fixture's field at
        // the time of the call, so changing screenLocked shows up at the next read, and the
        // counter lets a test tell how many reads took place.
        auto hub = loggingHub({alwaysOn, recorder}, [this] {
            ++screenLockReads;
            return screenLocked;
        });
        // A strong capture would keep the delegate alive for as long as the hub holds this
        // observer. Once the delegate is gone, lock() gives null and the request is dropped.
        std::weak_ptr<AppDelegate> weak = delegate;
        // Set before the core starts, so a wish to poll raised during the start already finds its
        // way to the delegate's timer.
        hub->setScreenLockPollingObserver([weak](bool polling) {
            if (auto s = weak.lock()) s->setModuleScreenLockPolling(polling);
        });
        ASSERT_NO_FATAL_FAILURE(startArmingCoreWith(hub));
        pump();
    }

    // A fresh Mac, home and delegate for the next row of a table.
    void restartWithHub() {
        // GoogleTest runs these once per test, not once per table row, so they are called by hand
        // here. Whatever a row set on the simulated Mac or in the preferences before this call is
        // not meant to reach the next start.
        TearDown();
        SetUp();
        startWithHub();
    }

    // The launch's self-arm step, as the launch core runs it.
    void launchSelfArm(bool afterUncleanExit = false) {
        // The flag tells the controller how the previous run ended. With true, the launch makes no
        // automatic arm even if Always On is switched on.
        delegate->startAlwaysOnSelfArm(afterUncleanExit);
        pump();
    }

    std::shared_ptr<SelfArmController> selfArm() { return delegate->selfArmController(); }

    void wifiConditionStarts() {
        // The string is the condition's label, which turns up again in the notice title as
        // "Quillmoor armed: Home".
        selfArm()->conditionStarted(SelfArmOwner{"armOnWifi"}, std::string("Home"), std::nullopt);
        pump();
    }

    // Gives nullopt when no ending was delivered. A comparison with an expected reason then fails
    // cleanly, where back() on an empty vector would be undefined behaviour.
    std::optional<SessionEndReason> lastEnded() const {
        if (recorder->ended.empty()) return std::nullopt;
        return recorder->ended.back();
    }

    static SessionEndReason reason(SessionEndReason::Case c) { return SessionEndReason::of(c); }

    std::shared_ptr<RecordingRuntime> recorder;
    std::shared_ptr<AlwaysOnAtHomeRuntime> alwaysOn;
    // startWithHub does not reset these two, so they carry over a restart. A test on reads
    // therefore compares with an earlier count, not with zero.
    bool screenLocked = false;
    int screenLockReads = 0;
};

// Each row changes the machine or the preferences after the core has started, then checks the
// picture the environment gives the arbiter. The battery limit is inclusive: 20 % counts as low
// and 21 % does not.
TEST_F(ModuleSessions, WorldReportsWhatTheArbiterRefusesOn) {
    struct Row {
        const char* name;
        std::function<void(ModuleSessions&)> setUp;
        std::function<bool(const SelfArmWorld&)> holds;
    };
    // Unplugs as well as setting the charge, because a low charge alone does not count: the
    // charger row sets 5 % and still expects batteryLow to be false. Passing nullopt makes the
    // percentage unknown, which is not low either.
    auto battery = [](std::optional<int> percent) {
        Sim::Control::setAdapter(AdapterState::battery);
        Sim::Control::setBatteryPercent(percent);
    };
    const std::vector<Row> rows = {
        {"20 % on battery is low", [&](ModuleSessions&) { battery(20); },
         [](const SelfArmWorld& w) { return w.onBattery && w.batteryLow; }},
        {"21 % on battery is not", [&](ModuleSessions&) { battery(21); },
         [](const SelfArmWorld& w) { return w.onBattery && !w.batteryLow; }},
        {"on the charger never low", [](ModuleSessions&) { Sim::Control::setBatteryPercent(5); },
         [](const SelfArmWorld& w) { return !w.onBattery && !w.batteryLow; }},
        {"low-battery rule off",
         [&](ModuleSessions& t) {
             // 5 % is far below the limit, so only the switched-off rule can explain batteryLow
             // being false here.
             t.prefs()->set("lowBatteryDisarm", false);
             battery(5);
         },
         [](const SelfArmWorld& w) { return !w.batteryLow; }},
        {"battery percentage unknown", [&](ModuleSessions&) { battery(std::nullopt); },
         [](const SelfArmWorld& w) { return w.onBattery && !w.batteryLow; }},
        {"thermal fair", [](ModuleSessions&) { Sim::Control::setThermal(Sim::Thermal::fair); },
         [](const SelfArmWorld& w) { return !w.thermalBlocked; }},
        {"thermal serious", [](ModuleSessions&) { Sim::Control::setThermal(Sim::Thermal::serious); },
         [](const SelfArmWorld& w) { return w.thermalBlocked; }},
        {"thermal critical", [](ModuleSessions&) { Sim::Control::setThermal(Sim::Thermal::critical); },
         [](const SelfArmWorld& w) { return w.thermalBlocked; }},
        {"lid open", [](ModuleSessions&) {}, [](const SelfArmWorld& w) { return w.lidOpen == std::optional<bool>(true); }},
        {"lid closed", [](ModuleSessions&) { Sim::Control::setLid(Sim::LidState::closed); },
         [](const SelfArmWorld& w) { return w.lidOpen == std::optional<bool>(false); }},
        {"lid unreadable", [](ModuleSessions&) { Sim::Control::setLid(Sim::LidState::unreadable); },
         [](const SelfArmWorld& w) { return !w.lidOpen.has_value(); }},
        {"Always On set not to arm on battery",
         [](ModuleSessions& t) {
             t.prefs()->set("alwaysOnAtHomeEnabled", true);
             // The stored setting and the reported field are opposites: false for arming on
             // battery becomes true for pluggedInOnly.
             t.prefs()->set("alwaysOnArmsOnBattery", false);
         },
         [](const SelfArmWorld& w) { return w.alwaysOnModuleOn && w.pluggedInOnly; }},
        {"Always On with a non-Bool battery setting arms on battery",
         [](ModuleSessions& t) {
             t.prefs()->set("alwaysOnAtHomeEnabled", true);
             // A string where a Bool belongs is not read as false. The setting falls back to
             // arming on battery, so pluggedInOnly stays false.
             t.prefs()->set("alwaysOnArmsOnBattery", "no");
         },
         [](const SelfArmWorld& w) { return w.alwaysOnModuleOn && !w.pluggedInOnly; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        restartWithHub();
        row.setUp(*this);
        // Lets queued notifications of the row's change run before the world is read.
        pump();
        EXPECT_TRUE(row.holds(selfArm()->environment().world()));
    }
}

// Arms directly through the environment, past the arbiter's own decision, so the refusals seen
// here come from the arming step itself and are returned as outcome names.
TEST_F(ModuleSessions, SelfArmThroughTheEnvironmentIsPersistentAndSilent) {
    struct Row {
        const char* name;
        std::function<void(ModuleSessions&)> setUp;
        const char* outcome;
        bool armed;
    };
    const std::vector<Row> rows = {
        {"applied", [](ModuleSessions&) {}, "applied", true},
        {"display list unreadable", [](ModuleSessions& t) { t.inject("displays.list"); }, "displayCheckFailed", false},
        {"serious thermal pressure", [](ModuleSessions&) { Sim::Control::setThermal(Sim::Thermal::serious); },
         "thermalBlocked", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        restartWithHub();
        row.setUp(*this);
        pump();
        EXPECT_EQ(selfArm()->environment().arm(), row.outcome);
        pump();
        EXPECT_EQ(delegate->isArmed(), row.armed);
        // The sleep flag must agree with the armed state. A refused arm that still left the flag
        // set would fail here.
        EXPECT_EQ(flagSet(), row.armed);
        if (row.armed) {
            EXPECT_EQ(testProbe(delegate).armSessionMode(), ArmSessionMode::persistent);
            // Comparing the whole vector proves one start was delivered, not merely that a
            // persistent one was among them.
            EXPECT_EQ(recorder->started, std::vector<ArmSessionMode>{ArmSessionMode::persistent});
        }
        // Checked in each row, including the one whose display check does fail: that failure is
        // told through the return value, without a notice.
        EXPECT_EQ(center->count("com.orvane.quillmoor.displayCheckFailed"), 0u);
    }
}

TEST_F(ModuleSessions, AlwaysOnAtLaunchArmsOnlyWhereItMay) {
    struct Row {
        const char* name;
        std::function<void(ModuleSessions&)> setUp;
        bool afterUncleanExit;
        // Runs after the launch step, for a row whose outcome depends on a later change. Calling
        // an empty std::function throws, hence the test before the call below.
        std::function<void(ModuleSessions&)> then;  // may be empty
        bool armed;
        const char* line;
    };
    const std::vector<Row> rows = {
        {"on the charger", [](ModuleSessions&) {}, false, {}, true, "self-arm: alwaysOnAtHome launch, arm applied"},
        {"on battery", [](ModuleSessions&) { Sim::Control::setAdapter(AdapterState::battery); }, false, {}, false,
         "self-arm: alwaysOnAtHome launch, not arming (onBattery)"},
        {"on battery, then plugged in", [](ModuleSessions&) { Sim::Control::setAdapter(AdapterState::battery); }, false,
         [](ModuleSessions& t) {
             // The launch was refused for being on battery. Plugging in afterwards is a separate
             // occasion to arm, which the log names pluggedIn instead of launch.
             Sim::Control::setAdapter(AdapterState::ac);
             t.pump();
         },
         true, "self-arm: alwaysOnAtHome pluggedIn, arm applied"},
        {"after an unclean exit", [](ModuleSessions&) {}, true, {}, false,
         "self-arm: launch after an unclean exit; no automatic arm at launch"},
        {"under serious thermal pressure", [](ModuleSessions&) { Sim::Control::setThermal(Sim::Thermal::serious); }, false,
         {}, false, "self-arm: alwaysOnAtHome launch, not arming (thermal)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // restartWithHub does not fit here: it would start the core before the preference and the
        // row's machine state were in place, and the row would then test a change after launch.
        TearDown();
        SetUp();
        prefs()->set("alwaysOnAtHomeEnabled", true);
        // The Mac is already in this state when the application starts.
        row.setUp(*this);
        startWithHub();
        launchSelfArm(row.afterUncleanExit);
        if (row.then) row.then(*this);
        EXPECT_EQ(delegate->isArmed(), row.armed);
        EXPECT_TRUE(logged(row.line)) << logText();
        // Being armed is not enough: the arbiter must also record Always On as an owner, and must
        // claim no session when the arm was refused.
        EXPECT_EQ(selfArm()->arbiter().alwaysOn.ownsSession, row.armed);
        if (row.armed) {
            EXPECT_EQ(testProbe(delegate).armSessionMode(), ArmSessionMode::persistent);
        }
        // A launch arm, or a launch refused for heat, happens without the user asking, and neither
        // posts a notice.
        EXPECT_EQ(center->count("com.orvane.quillmoor.thermalArmBlocked"), 0u);
        EXPECT_EQ(center->count("com.orvane.quillmoor.selfArmArmed.alwaysOnAtHome"), 0u);
    }
}

// The charger not keeping up ends Always On's session and pauses it; the
// power-source change that finds the battery recharged arms it again.
TEST_F(ModuleSessions, AlwaysOnEndedByTheChargerNotKeepingUpArmsAgainOnceRecharged) {
    prefs()->set("alwaysOnAtHomeEnabled", true);
    Sim::Control::setBatteryPercent(30);
    startWithHub();
    launchSelfArm();
    ASSERT_TRUE(delegate->isArmed());
    // The adapter is left connected while the charge falls from 30 to 25 to 19, so this is a
    // battery draining on the charger. The log line below shows that 19 % crossed the limit of 20
    // %.
    Sim::Control::setBatteryPercent(25);
    pump();
    Sim::Control::setBatteryPercent(19);
    pump();
    ASSERT_FALSE(delegate->isArmed());
    ASSERT_TRUE(logged("low battery (19% <= 20%, on AC: charger not keeping up); disarming")) << logText();
    EXPECT_TRUE(selfArm()->waitsForRecharge());

    // 49 % is well above the limit that ended the session and still does not arm. The wait ends at
    // 50 %, and that gap keeps a charge hovering around 20 % from arming and disarming in turn.
    Sim::Control::setBatteryPercent(49);
    pump();
    EXPECT_FALSE(delegate->isArmed());
    Sim::Control::setBatteryPercent(50);
    pump();
    EXPECT_TRUE(delegate->isArmed());
    EXPECT_TRUE(logged("self-arm: alwaysOnAtHome recharged, arm applied")) << logText();
    EXPECT_FALSE(selfArm()->waitsForRecharge());
}

TEST_F(ModuleSessions, TriggerArmPostsItsNotice) {
    startWithHub();
    launchSelfArm();
    wifiConditionStarts();
    EXPECT_TRUE(delegate->isArmed());
    // Always On was never switched on, so the launch step armed nothing and the Wi-Fi condition is
    // the sole member.
    EXPECT_EQ(selfArm()->arbiter().members, std::set<SelfArmOwner>{SelfArmOwner{"armOnWifi"}});
    // Fatal on failure, because the next line reads the last posted notice and needs one to exist.
    ASSERT_EQ(center->count("com.orvane.quillmoor.selfArmArmed.armOnWifi"), 1u);
    EXPECT_EQ(center->posted.back().title, "Quillmoor armed: Home");
}

TEST_F(ModuleSessions, AlwaysOnSwitchedOffEndsOnlyASessionItHoldsAlone) {
    struct Row {
        const char* name;
        bool anotherOwner;
    };
    for (const Row& row : {Row{"sole owner", false}, Row{"with Arm on Wi-Fi", true}}) {
        SCOPED_TRACE(row.name);
        restartWithHub();
        // Runs while the switch is still off, so the arm that follows comes from turning the
        // switch on, logged as turnedOn and not as launch.
        launchSelfArm();
        prefs()->set("alwaysOnAtHomeEnabled", true);
        pump();
        ASSERT_TRUE(delegate->isArmed());
        EXPECT_TRUE(logged("always on at home on"));
        EXPECT_TRUE(logged("self-arm: alwaysOnAtHome turnedOn, arm applied")) << logText();
        if (row.anotherOwner) {
            // The session is already armed by Always On. The condition joins it as a second owner
            // and no new session starts.
            wifiConditionStarts();
            ASSERT_TRUE(logged("self-arm: armOnWifi joined the session (requested)")) << logText();
        }
        prefs()->set("alwaysOnAtHomeEnabled", false);
        pump();
        EXPECT_TRUE(logged("always on at home off"));
        EXPECT_FALSE(selfArm()->arbiter().alwaysOn.ownsSession);
        EXPECT_EQ(delegate->isArmed(), row.anotherOwner);
        if (row.anotherOwner) {
            EXPECT_EQ(selfArm()->arbiter().sessionMembers(), std::set<SelfArmOwner>{SelfArmOwner{"armOnWifi"}});
            // The session carries on under its remaining owner. Ending it and arming again would
            // also leave the Mac armed, but would show up here as a delivered ending.
            EXPECT_TRUE(recorder->ended.empty());
        } else {
            // Turning the switch off counts as the user's own act, so modules are told the reason
            // user.
            EXPECT_EQ(lastEnded(), reason(SessionEndReason::Case::user));
        }
    }
}

TEST_F(ModuleSessions, UnrelatedPreferenceChangeLeavesTheSwitchAlone) {
    prefs()->set("alwaysOnAtHomeEnabled", true);
    startWithHub();
    launchSelfArm();
    ASSERT_TRUE(delegate->isArmed());
    // The user's disarm pauses Always On until the next plug-in.
    delegate->disarmFromMenu();
    pump();
    // The pause is what the test protects. If the preference change below were taken for Always On
    // being switched on, it could lift the pause and arm again.
    ASSERT_TRUE(selfArm()->arbiter().alwaysOn.paused);
    const std::string before = logText();

    prefs()->set("lidCloseSoundEnabled", true);
    pump();

    EXPECT_FALSE(delegate->isArmed());
    EXPECT_TRUE(selfArm()->arbiter().alwaysOn.paused);
    EXPECT_TRUE(alwaysOn->switchApplied());
    // The entire log is compared, so even a repeated "always on at home on" line would be noticed.
    EXPECT_EQ(logText(), before);
}

TEST_F(ModuleSessions, UnplugEndingPausesTriggersUntilPlugIn) {
    struct Row {
        const char* name;
        bool alwaysOnOwns;
        bool clearRefused;
        size_t notices;
        const char* line;  // nullptr: none
    };
    const std::vector<Row> rows = {
        {"Always On among the owners", true, false, 1, nullptr},
        {"only Arm on Wi-Fi", false, false, 0, nullptr},
        {"flag clear refused", true, true, 0,
         "self-arm on-battery ending: flag clear still failing after retry; flag may persist"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        // Decides who owns the session. With it off, the launch step arms nothing and the Wi-Fi
        // condition arms alone; with it on, the condition joins Always On's session.
        prefs()->set("alwaysOnAtHomeEnabled", row.alwaysOnOwns);
        startWithHub();
        launchSelfArm();
        wifiConditionStarts();
        ASSERT_TRUE(delegate->isArmed());
        ASSERT_EQ(selfArm()->arbiter().alwaysOn.ownsSession, row.alwaysOnOwns);
        // Injected after arming, so the failure meets the clearing of the flag at the end of the
        // session.
        if (row.clearRefused) inject("lidSleep.clear");

        // The ending is called directly and the simulated adapter stays as it was, so the effects
        // below belong to this call and not to a power-source change.
        selfArm()->environment().endForUnplug();
        pump();

        EXPECT_FALSE(delegate->isArmed());
        EXPECT_EQ(lastEnded(), reason(SessionEndReason::Case::unplugged));
        // The notice needs both Always On among the owners and a flag that was really cleared. The
        // refused row has the first without the second and expects none.
        EXPECT_EQ(center->count("com.orvane.quillmoor.alwaysOnDisarmed"), row.notices);
        EXPECT_EQ(selfArm()->arbiter().condition(SelfArmOwner{"armOnWifi"})->pause, TriggerPause::untilPlugIn);
        if (row.line) {
            EXPECT_TRUE(logged(row.line)) << logText();
        }
        // A refused clear still ends the session, but the delegate remembers that the kernel's
        // flag has yet to be restored.
        EXPECT_EQ(delegate->kernelRestoreOwed(), row.clearRefused);
        // Lifted here so that the next row's teardown does not meet the failure too.
        Sim::Control::clearFailures();
    }
}

TEST_F(ModuleSessions, SelfArmEndingConvertsTheReason) {
    struct Row {
        ArmEndReason given;
        SessionEndReason published;
    };
    // The published reason carries less than the given one: the label "Home" and the text "Timer
    // ended" are dropped, while the owner and module keys are kept.
    const std::vector<Row> rows = {
        {ArmEndReason::of(ArmEndReason::Case::disarmed), reason(SessionEndReason::Case::user)},
        {ArmEndReason::of(ArmEndReason::Case::sleepInterrupted), reason(SessionEndReason::Case::slept)},
        {ArmEndReason::finishWork(FinishWorkHeadline::of(FinishWorkHeadline::Case::finished).key()), reason(SessionEndReason::Case::finishWork)},
        {ArmEndReason::selfArmEnded("armOnWifi", "Home"), SessionEndReason::selfArmEnded("armOnWifi")},
        {ArmEndReason::module("sleepTimer", "Timer ended"), SessionEndReason::module("sleepTimer")},
    };
    startWithHub();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.given.logName());
        // One delegate serves the whole table, so each row must arm again before it has a session
        // to end.
        ASSERT_EQ(selfArm()->environment().arm(), "applied");
        selfArm()->environment().end(row.given);
        pump();
        EXPECT_FALSE(delegate->isArmed());
        EXPECT_EQ(lastEnded(), row.published);
    }
    ASSERT_EQ(selfArm()->environment().arm(), "applied");
    inject("lidSleep.clear");
    // The log is checked without pumping, so the retry and its message must be complete by the
    // time end returns.
    selfArm()->environment().end(ArmEndReason::of(ArmEndReason::Case::connectionsEnded));
    EXPECT_TRUE(logged("self-arm ending (connectionsEnded): flag clear still failing after retry; flag may persist"));
}

TEST_F(ModuleSessions, SessionEndingPathDefersOnlyWhenAsked) {
    for (const bool defers : {true, false}) {
        SCOPED_TRACE(defers ? "defers" : "does not defer");
        restartWithHub();
        ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
        const auto path = delegate->sessionEndingPath(defers);
        // Starts at a value neither row expects, so a run that never assigned the outcome would
        // fail.
        SessionEndingOutcome outcome = SessionEndingOutcome::noSession;
        delegate->withCoreTransition([&] { outcome = path.run(ArmEndReason::module("sleepTimer", "Timer ended")); });
        EXPECT_EQ(outcome, defers ? SessionEndingOutcome::deferred : SessionEndingOutcome::ended);
        // Still armed after the transition when deferred, already disarmed when not. After the
        // pump both rows must have reached the same end.
        EXPECT_EQ(delegate->isArmed(), defers);
        pump();
        EXPECT_FALSE(delegate->isArmed());
        EXPECT_FALSE(flagSet());
        EXPECT_EQ(lastEnded(), SessionEndReason::module("sleepTimer"));
        EXPECT_FALSE(path.isArmed());
        EXPECT_FALSE(path.isPaused());
    }
}

TEST_F(ModuleSessions, ScreenLockPollRunsOneTimerAndPostsOnlyChanges) {
    startWithHub(/*wantsScreenLock*/ true);
    ASSERT_TRUE(delegate->moduleHostRole().moduleHub()->isPollingScreenLock());
    EXPECT_DOUBLE_EQ(testProbe(delegate).moduleScreenLockTimer().interval(), 2.0);
    EXPECT_DOUBLE_EQ(testProbe(delegate).moduleScreenLockTimer().tolerance(), 0.5);
    // Polling is already on, so this second request must not add a timer. With two timers, the 2
    // seconds below would bring two reads where one is expected.
    delegate->setModuleScreenLockPolling(true);
    const int readsAtStart = screenLockReads;

    loop->advance(2.0);
    EXPECT_EQ(screenLockReads, readsAtStart + 1);
    // The poll read the same unlocked state as before, so nothing is delivered.
    EXPECT_TRUE(recorder->screenLocks.empty());

    screenLocked = true;
    loop->advance(2.0);
    // A second poll that still finds the screen locked: two reads, one delivery.
    loop->advance(2.0);
    EXPECT_EQ(recorder->screenLocks, std::vector<bool>{true});

    screenLocked = false;
    loop->advance(2.0);
    EXPECT_EQ(recorder->screenLocks, (std::vector<bool>{true, false}));

    delegate->setModuleScreenLockPolling(false);
    const int readsWhenStopped = screenLockReads;
    // Long enough for five polls at the 2-second interval, so a timer left running could not go
    // unnoticed.
    loop->advance(10.0);
    EXPECT_EQ(screenLockReads, readsWhenStopped);
    EXPECT_FALSE(testProbe(delegate).moduleScreenLockTimer().isValid());
}

TEST_F(ModuleSessions, StatusMenuStateFollowsTheSessionAndTheRuntimesRows) {
    startWithHub();
    const std::set<ModuleMenuSlot> menuSlots = {ModuleMenuSlot::sleepTimer};
    // Fields not named in the initializer keep their defaults, so the equality also proves that no
    // other row is shown.
    EXPECT_EQ(delegate->statusMenuState(menuSlots), (StatusMenuState{.moduleSlots = menuSlots}));

    ASSERT_EQ(arm(), StateChangeOutcome::applied);
    // A row only a runtime fills: the stored switch alone shows nothing.
    prefs()->set("keepAwakeEnabled", true);
    EXPECT_EQ(delegate->statusMenuState({}), (StatusMenuState{.armed = true}));
    EXPECT_EQ(delegate->statusIconState(), StatusIconState::armed);

    // No pump follows, so the menu must ask the runtimes for their status when it is queried. The
    // finishWork row is present but not shown, and must not appear in the menu state.
    recorder->shows = {.rows = {{.kind = ModuleMenuRowKind::keepAwake, .shown = true},
                                {.kind = ModuleMenuRowKind::finishWork, .shown = false}},
                       .ownsArmedSession = true};
    EXPECT_EQ(delegate->statusMenuState({}), (StatusMenuState{.armed = true, .keepAwake = true}));
    EXPECT_EQ(delegate->statusIconState(), StatusIconState::armedByCapsLock) << "a module's own session";
}

}  // namespace
}  // namespace ArmingTest
