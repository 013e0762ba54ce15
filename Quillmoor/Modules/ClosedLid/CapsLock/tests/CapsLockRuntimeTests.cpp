// Caps Lock Arming's runtime against a host that records what the key asks
// of the session, on a simulated Mac's keyboard: on arms with the module's
// mode or takes a running session over, off ends only the session Caps Lock
// owns, a status refresh that finds nothing armed ends the claim, and the
// launch and quit steps start and end the key's part.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/HID/Keyboard.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Events.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/tests/RecordingModuleHost.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockRuntime.h"

namespace {

namespace KB = Sim::Keyboard;

std::string describe(ArmSessionMode mode) { return mode == ArmSessionMode::oneClose ? "oneClose" : "persistent"; }

// A host whose session the test sets; it records the session calls.
struct SessionHost : RecordingModuleHost {
    bool armed = false;
    bool armAccepted = true;
    std::vector<std::string> calls;
    // Whether the runtime claimed the session while its arm ran.
    std::function<void()> whileArming;

    bool isEnabled() const override { return armed; }
    bool armFromMenu(ArmSessionMode mode) override {
        calls.push_back("arm " + describe(mode));
        if (whileArming) whileArming();
        armed = armAccepted;
        return armed;
    }
    void takeOverSession(const std::string& taker, std::optional<ArmSessionMode> mode) override {
        calls.push_back("take over: " + taker + " " + (mode ? describe(*mode) : "keeping its mode"));
    }
    void disarmFromMenu() override {
        calls.push_back("disarm");
        armed = false;
    }
    void refreshStatus() override { calls.push_back("refresh"); }
};

class CapsLockRuntimeTest : public ::testing::Test {
protected:
    TempHome home;
    Dispatch::TestLoop loop;
    std::shared_ptr<SessionHost> host = std::make_shared<SessionHost>();
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard();
    std::vector<std::string> log;
    std::vector<std::string> guides;
    std::vector<std::string> released;
    std::shared_ptr<CapsLockRuntime> runtime;

    void SetUp() override {
        CapsLockArmingController::pausedByOtherModule = false;
        CapsLockRuntime::Environment env;
        env.defaults = defaults;
        env.controller = CapsLockArmingController::Environment::live();
        env.controller.log = [this](const std::string& line) { log.push_back(line); };
        env.controller.openAccessibilityGuide = [this](const std::string& reason) { guides.push_back(reason); };
        env.releaseHelperUser = [this](const std::string& user) { released.push_back(user); };
        runtime = CapsLockRuntime::make(host, env);
    }

    // The core's steps the runtime joins, as the hub hands them over.
    void coreStarted() {
        LaunchStep step{.phase = LaunchStep::Phase::coreStarted};
        runtime->launchStep(step);
    }
    void statusRefreshing() {
        StatusStep step{.phase = StatusStep::Phase::refreshing, .armed = host->armed};
        runtime->statusStep(step);
    }
    void lidSleepRestoredAtQuit() {
        QuitStep step{.phase = QuitStep::Phase::lidSleepRestored};
        runtime->quitStep(step);
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            Sim::deliverPendingEvents();
            loop.runUntilIdle();
        }
    }
    static bool capsLock() { return KB::capsLock(Sim::snapshot()->sections["keyboard"]); }
    size_t count(const std::string& line) const { return size_t(std::count(log.begin(), log.end(), line)); }
};

TEST_F(CapsLockRuntimeTest, OnWhileDisarmedArmsWithTheModulesModeAndARefusedArmDropsTheClaim) {
    struct Case {
        bool oneClose;
        bool accepted;
        std::string call;
    };
    for (const Case& c : {Case{false, true, "arm persistent"}, Case{true, true, "arm oneClose"},
                          Case{false, false, "arm persistent"}}) {
        SCOPED_TRACE(c.call + (c.accepted ? " accepted" : " refused"));
        defaults->set(CapsLockArmingController::oneCloseKey, c.oneClose);
        host->armed = false;
        host->armAccepted = c.accepted;
        host->calls.clear();
        bool claimedWhileArming = false;
        host->whileArming = [&] { claimedWhileArming = runtime->capsLockOwnsSession(); };
        runtime->capsLockArmingChanged(true);
        EXPECT_EQ(host->calls, std::vector<std::string>{c.call});
        EXPECT_TRUE(claimedWhileArming) << "the icon shows a Caps Lock session while the arm runs";
        EXPECT_EQ(runtime->capsLockOwnsSession(), c.accepted);
    }
}

TEST_F(CapsLockRuntimeTest, OnWhileArmedTakesTheSessionOverInItsModeWithoutArming) {
    for (const bool oneClose : {false, true}) {
        defaults->set(CapsLockArmingController::oneCloseKey, oneClose);
        host->armed = true;
        host->calls.clear();
        runtime->capsLockArmingChanged(true);
        EXPECT_EQ(host->calls, std::vector<std::string>{"take over: caps lock " + describe(oneClose ? ArmSessionMode::oneClose
                                                                                                     : ArmSessionMode::persistent)});
        EXPECT_TRUE(runtime->capsLockOwnsSession());
    }
}

TEST_F(CapsLockRuntimeTest, OffEndsOnlyAnArmedSessionCapsLockOwns) {
    // Armed another way: not Caps Lock's to end.
    host->armed = true;
    runtime->capsLockArmingChanged(false);
    EXPECT_TRUE(host->calls.empty());

    runtime->capsLockArmingChanged(true);  // takes it over
    host->calls.clear();
    runtime->capsLockArmingChanged(false);
    EXPECT_EQ(host->calls, std::vector<std::string>{"disarm"});

    // Caps Lock's session ended another way before the refresh: nothing to end.
    runtime->capsLockArmingChanged(true);
    ASSERT_TRUE(runtime->capsLockOwnsSession());
    host->armed = false;
    host->calls.clear();
    runtime->capsLockArmingChanged(false);
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(CapsLockRuntimeTest, AStatusRefreshWithNothingArmedEndsTheClaimAndTheLightFollows) {
    defaults->set(CapsLockArmingController::enabledKey, true);
    coreStarted();
    host->armed = true;
    runtime->capsLockArmingChanged(true);
    statusRefreshing();
    EXPECT_TRUE(capsLock()) << "the light shows Caps Lock's live session";

    statusRefreshing();  // still armed: the claim stays
    EXPECT_TRUE(runtime->capsLockOwnsSession());
    host->armed = false;  // ended by the menu, the lid or a module
    statusRefreshing();
    EXPECT_FALSE(runtime->capsLockOwnsSession());
    EXPECT_FALSE(capsLock());
}

TEST_F(CapsLockRuntimeTest, TheLaunchStepAppliesTheStoredSwitchSilentlyRetiresTheIndicatorAndFollowsTheSwitch) {
    defaults->set(CapsLockArmingController::enabledKey, true);
    defaults->set(CapsLockArmingController::retiredHideIndicatorKey, true);
    EXPECT_FALSE(runtime->isFollowingKey());  // nothing before the launch step
    coreStarted();
    EXPECT_TRUE(runtime->isFollowingKey());
    EXPECT_TRUE(guides.empty()) << "the launch never opens the guide";
    EXPECT_EQ(host->calls, std::vector<std::string>{"refresh"});
    EXPECT_FALSE(defaults->objectForKey(CapsLockArmingController::retiredHideIndicatorKey));
    EXPECT_EQ(released, std::vector<std::string>{"capsLock.indicator"});

    defaults->set(CapsLockArmingController::oneCloseKey, true);  // another preference: no second start
    settle();
    EXPECT_EQ(count("caps lock arming on"), 1u);
    EXPECT_EQ(host->calls.size(), 1u);

    defaults->set(CapsLockArmingController::enabledKey, false);
    settle();
    EXPECT_FALSE(runtime->isFollowingKey());
    defaults->set(CapsLockArmingController::enabledKey, true);
    settle();
    EXPECT_TRUE(runtime->isFollowingKey());
    EXPECT_EQ(guides, std::vector<std::string>{"So Caps Lock arms Quillmoor without typing capital letters."});
    EXPECT_EQ(host->calls, (std::vector<std::string>{"refresh", "refresh", "refresh"}));
}

TEST_F(CapsLockRuntimeTest, TheQuitStepTurnsCapsLockOffOnlyWhileTheModuleIsOn) {
    coreStarted();  // the module off
    KB::setCapsLock(true);    // the user's own Caps Lock
    lidSleepRestoredAtQuit();
    EXPECT_TRUE(capsLock());

    defaults->set(CapsLockArmingController::enabledKey, true);
    settle();
    host->armed = true;
    runtime->capsLockArmingChanged(true);
    statusRefreshing();
    ASSERT_TRUE(capsLock());
    lidSleepRestoredAtQuit();
    EXPECT_FALSE(capsLock());
}

}  // namespace
