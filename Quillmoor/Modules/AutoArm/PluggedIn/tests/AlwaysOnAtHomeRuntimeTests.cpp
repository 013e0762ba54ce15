// Always On's runtime follows its switch and hands each real change to the
// self-arm controller: on arms (or skips), off ends the session it holds.

#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeRuntime.h"

#include "Quillmoor/ModuleFramework/tests/RecordingModuleHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A host whose self-arm controller is ready and records what it carries out.
struct ReadyHost : RecordingModuleHost {
    // A reference to the fixture's flag, so the controller reads a newly stored value without
    // being told.
    const bool& switchOn;
    bool armed = false;
    Lines calls;

    explicit ReadyHost(const bool& switchStored) : switchOn(switchStored) {
        SelfArmController::Environment env;
        env.isReady = [] { return true; };
        env.alwaysOnModuleOn = [this] { return switchOn; };
        env.world = [this] {
            SelfArmWorld world;
            world.lidOpen = true;
            world.sessionActive = armed;
            world.alwaysOnModuleOn = switchOn;
            return world;
        };
        env.isSessionActive = [this] { return armed; };
        // Records the call and marks the session active, so the next world the controller asks for
        // already shows the session it started.
        env.arm = [this] {
            calls.push_back("arm");
            armed = true;
            return std::string("applied");
        };
        // The reason's log name goes into the record, which lets a case tell "end disarmed" from
        // an ending for another reason.
        env.end = [this](const ArmEndReason& reason) {
            calls.push_back("end " + reason.logName());
            armed = false;
        };
        env.notifyArmed = [](const SelfArmOwner&, const std::string&) {};
        env.isInCoreTransition = [] { return false; };
        env.alwaysOnHoldsOnBattery = [] { return false; };
        env.endForUnplug = [] {};
        // Runs deferred work at once, so a test can check the calls as soon as the triggering call
        // returns.
        env.later = [](std::function<void()> job) { job(); };
        env.log = [](const std::string&) {};
        // The triggers come from the built-in descriptors, so the traits under test are those the
        // modules declare and not copies kept here.
        env.triggers = selfArmTriggers(builtInModuleDescriptors());
        controller = SelfArmController::make(env);
    }
};

// Owns the stored switch, the host and the runtime. The switch is declared before the host because
// the host refers to it: it is initialized first and destroyed after the fixture's host reference.
struct Fixture {
    bool switchOn = false;
    std::shared_ptr<ReadyHost> host = std::make_shared<ReadyHost>(switchOn);
    std::function<void()> changed;
    int observations = 0;
    Lines log;
    std::shared_ptr<AlwaysOnAtHomeRuntime> runtime;

    Fixture() {
        AlwaysOnAtHomeRuntime::Environment env;
        env.switchOn = [this] { return switchOn; };
        // Keeps the callback for `store` to call. The returned handle is a placeholder: dropping
        // it doesn't clear `changed`.
        env.observeSwitch = [this](std::function<void()> onChange) -> std::shared_ptr<void> {
            ++observations;
            changed = std::move(onChange);
            return std::make_shared<int>(0);
        };
        env.log = [this](const std::string& line) { log.push_back(line); };
        runtime = AlwaysOnAtHomeRuntime::make(host, env);
    }

    // Writes the value before it notifies, since the callback carries no value and the runtime has
    // to read the switch again. Before an observation exists, this only stores.
    void store(bool on) {
        switchOn = on;
        if (changed) changed();
    }
};

// The expected lists are cumulative, so an extra call or log line in an earlier step also fails
// the later ones.
TEST(AlwaysOnAtHomeRuntime, EachRealSwitchChangeReachesTheSelfArmController) {
    struct Step {
        bool stored;
        Lines calls;  // what the controller carried out, cumulative
        Lines log;    // the runtime's own lines, cumulative
    };
    struct Case {
        const char* name;
        bool onAtStart;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"turned on arms",
         false,
         {{true, {"arm"}, {"always on at home on"}}}},
        {"a store that reads the same is no switch",
         true,
         {{true, {}, {}}}},
        {"turned off ends the session it alone holds as disarmed",
         false,
         {{true, {"arm"}, {"always on at home on"}},
          {false, {"arm", "end disarmed"}, {"always on at home on", "always on at home off"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.switchOn = c.onAtStart;
        // Starting takes over the stored value without arming or logging: the case that starts
        // switched on still expects both lists empty after a store of true.
        f.runtime->start(false);
        EXPECT_EQ(f.observations, 1);
        EXPECT_EQ(f.runtime->switchApplied(), c.onAtStart);
        for (const auto& step : c.steps) {
            f.store(step.stored);
            EXPECT_EQ(f.runtime->switchApplied(), step.stored);
            EXPECT_EQ(f.host->calls, step.calls);
            EXPECT_EQ(f.log, step.log);
        }
    }
}

TEST(AlwaysOnAtHomeRuntime, WithTheHostGoneASwitchChangeIsOnlyLogged) {
    Fixture f;
    f.runtime->start(false);
    // Drops the fixture's strong reference; the runtime holds the host weakly, so its later lookup
    // finds nothing to forward the change to.
    f.host.reset();
    f.store(true);
    EXPECT_TRUE(f.runtime->switchApplied());
    EXPECT_EQ(f.log, Lines{"always on at home on"});
}

// A low-battery ending on the charger pauses Always On; the runtime lets it
// arm again once a power-source change finds the charger and the battery at
// the recharge level, and leaves a plug-in to the controller.
TEST(AlwaysOnAtHomeRuntime, ALowBatteryPauseOnTheChargerEndsOnceTheBatteryHasRecharged) {
    // Cases are built from the constant: with a level of 50, the first arms again at 50 percent
    // and the second stays paused at 49.
    const int level = AlwaysOnAtHomeRuntime::rechargePercent;
    struct Case {
        const char* name;
        bool endedForLowBattery;
        PowerStep change;
        bool armsAgain;
    };
    const auto handled = PowerStep::Phase::sourceHandled;
    const std::vector<Case> cases = {
        {"recharged on the charger", true, {.phase = handled, .onBattery = false, .percent = level}, true},
        {"one percent short", true, {.phase = handled, .onBattery = false, .percent = level - 1}, false},
        {"the level unreadable", true, {.phase = handled, .onBattery = false, .percent = std::nullopt}, false},
        {"on battery at any level", true, {.phase = handled, .onBattery = true, .percent = 100}, false},
        {"a plug-in is the controller's", true, {.phase = handled, .pluggedIn = true, .onBattery = false, .percent = 100}, false},
        {"a pause the user made waits for the plug-in", false, {.phase = handled, .onBattery = false, .percent = 100}, false},
        {"the change before the core's checks", true,
         {.phase = PowerStep::Phase::sourceChanging, .onBattery = false, .percent = level}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.switchOn = true;
        f.runtime->start(false);
        const auto controller = f.host->selfArm();
        // Arms through the controller first, because a pause can only follow a session that Always
        // On had.
        controller->launch(false);
        ASSERT_EQ(f.host->calls, Lines{"arm"});
        controller->sessionActivityChanged(true);
        // The session ends; Always On is paused until the next plug-in.
        f.host->armed = false;
        // The session goes inactive without the controller having asked for it, which is what
        // pauses Always On. The host's `armed` is cleared beforehand so that the world the
        // controller reads agrees with this report.
        controller->sessionActivityChanged(false);
        ASSERT_TRUE(controller->arbiter().alwaysOn.paused);

        if (c.endedForLowBattery) {
            // This step marks the pause as one that recharging may end. Without it the pause
            // stands even at 100 percent, as the case of the user's own pause shows.
            PowerStep ended{.phase = PowerStep::Phase::lowBatteryDisarmedOnCharger, .percent = 19};
            f.runtime->powerStep(ended);
        }
        EXPECT_EQ(controller->waitsForRecharge(), c.endedForLowBattery);
        PowerStep change = c.change;
        f.runtime->powerStep(change);

        EXPECT_EQ(f.host->calls, c.armsAgain ? (Lines{"arm", "arm"}) : Lines{"arm"});
        EXPECT_EQ(controller->arbiter().alwaysOn.paused, !c.armsAgain);
        // The wait is over only when arming resumes. A change that falls short, such as 49
        // percent, leaves it in place for a later power-source change.
        EXPECT_EQ(controller->waitsForRecharge(), c.endedForLowBattery && !c.armsAgain);
    }
}

}  // namespace
