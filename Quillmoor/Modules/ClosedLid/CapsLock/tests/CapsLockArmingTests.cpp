// Caps Lock Arming on the simulated Mac: the user's toggles become arm and
// disarm requests, the lock state and light follow the session, password
// fields and the Cleaning Lock hold it off, and the typing filter keeps
// Caps Lock from typing capitals.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/HID/Keyboard.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Events.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockArmingController.h"

namespace {

namespace KB = Sim::Keyboard;

TEST(CapsLockArmingSync, OnlyASettledChangeIsTheUsersRequest) {
    const Time::Date t0{1000};
    CapsLockArmingSync sync;
    EXPECT_EQ(sync.observe(true, t0), std::nullopt);  // the first reading only records
    EXPECT_EQ(sync.lastKnown, true);
    EXPECT_EQ(sync.observe(true, t0 + 1), std::nullopt);
    EXPECT_EQ(sync.observe(false, t0 + 2), std::optional<bool>(false));
    sync.settlesAt = t0 + 3;
    EXPECT_EQ(sync.observe(true, t0 + 2.9), std::nullopt);  // our own write settling
    EXPECT_EQ(sync.lastKnown, false);
    EXPECT_EQ(sync.observe(true, t0 + 3), std::optional<bool>(true));
}

class CapsLockArming : public ::testing::Test {
protected:
    TempHome home;
    Dispatch::TestLoop loop;
    bool armed = false;
    bool armAccepted = true;
    std::vector<bool> requests;
    std::vector<std::string> log;
    std::vector<std::string> guides;
    std::unique_ptr<CapsLockArmingController> controller;

    void SetUp() override {
        CapsLockArmingController::pausedByOtherModule = false;
        auto env = CapsLockArmingController::Environment::live();
        env.log = [this](const std::string& line) { log.push_back(line); };
        env.openAccessibilityGuide = [this](const std::string& reason) { guides.push_back(reason); };
        controller = std::make_unique<CapsLockArmingController>(
            [this] { return armed; }, nullptr,
            [this](bool on) {
                requests.push_back(on);
                armed = on && armAccepted;
            },
            env);
    }
    void TearDown() override { CapsLockArmingController::pausedByOtherModule = false; }

    static bool capsLock() { return KB::capsLock(Sim::snapshot()->sections["keyboard"]); }
    void run(double seconds) {
        for (double left = seconds; left > 1e-9; left -= 0.05) {
            Sim::deliverPendingEvents();
            loop.runUntilIdle();
            loop.advance(std::min(0.05, left));
        }
        Sim::deliverPendingEvents();
        loop.runUntilIdle();
    }
    size_t count(const std::string& line) const { return size_t(std::count(log.begin(), log.end(), line)); }
};

TEST_F(CapsLockArming, CapsLockOnAsksToArmAndARefusedArmTurnsItBackOff) {
    controller->setEnabled(true, false);
    EXPECT_EQ(count("caps lock arming on"), 1u);
    armAccepted = false;
    KB::pressCapsLockKey();
    run(0.25);
    EXPECT_EQ(requests, std::vector<bool>{true});
    EXPECT_EQ(count("caps lock on: arm requested"), 1u);
    EXPECT_FALSE(capsLock());

    armAccepted = true;
    run(1);
    KB::pressCapsLockKey();
    run(0.25);
    EXPECT_TRUE(armed);
    EXPECT_TRUE(capsLock());
    run(1);
    KB::pressCapsLockKey();
    run(0.25);
    EXPECT_EQ(requests, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(count("caps lock off: disarm requested"), 1u);
}

TEST_F(CapsLockArming, TheLightFollowsTheSessionAndItsOwnWriteIsNotReadBackAsAToggle) {
    controller->setEnabled(true, false);
    armed = true;
    controller->writeLight();
    EXPECT_TRUE(capsLock());
    KB::setCapsLock(false);  // the old state read back while the write settles
    run(0.5);
    EXPECT_TRUE(requests.empty());
}

TEST_F(CapsLockArming, EnablingWithCapsLockOnRecordsItThenTurnsItOffToMatch) {
    KB::setCapsLock(true);
    controller->setEnabled(true, false);
    run(0.5);
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(capsLock());
    EXPECT_TRUE(guides.empty());  // at launch: never the guide
}

TEST_F(CapsLockArming, TurningItOffTurnsCapsLockOffAndAskingForAccessOpensTheGuide) {
    controller->setEnabled(true, true);
    EXPECT_EQ(guides, std::vector<std::string>{"So Caps Lock arms Quillmoor without typing capital letters."});
    armed = true;
    controller->writeLight();
    ASSERT_TRUE(capsLock());
    controller->setEnabled(false, false);
    EXPECT_FALSE(capsLock());
    EXPECT_EQ(count("caps lock arming off"), 1u);
    controller->setEnabled(false, false);  // nothing happens the second time
    EXPECT_EQ(count("caps lock arming off"), 1u);
}

TEST_F(CapsLockArming, APasswordFieldHoldsCapsLockOffAndLeavingItPutsTheLightBack) {
    KB::setTrusted(true);
    controller->setEnabled(true, false);
    armed = true;
    controller->writeLight();
    KB::setSecureInput(true);
    KB::setFocus("secure");
    run(0.6);
    EXPECT_FALSE(capsLock());
    EXPECT_EQ(count("caps lock held off for a password field"), 1u);
    KB::setFocus("text");
    run(0.3);
    EXPECT_TRUE(capsLock());
    EXPECT_TRUE(requests.empty());
}

TEST_F(CapsLockArming, WithoutTrustAnySecureInputCountsAsAPasswordField) {
    EXPECT_FALSE(capsLockPasswordFieldFocused());
    KB::setSecureInput(true);
    KB::setFocus("text");
    EXPECT_TRUE(capsLockPasswordFieldFocused());
    KB::setTrusted(true);
    EXPECT_FALSE(capsLockPasswordFieldFocused());
    for (const char* focus : {"unreadable", "not-element"}) {
        KB::setFocus(focus);
        EXPECT_TRUE(capsLockPasswordFieldFocused()) << focus;
    }
    KB::setFocus("none");
    EXPECT_TRUE(capsLockPasswordFieldFocused());
}

TEST_F(CapsLockArming, WhileAnotherModuleHoldsCapsLockPressesAskNothingAndTheLightComesBackAfter) {
    controller->setEnabled(true, false);
    armed = true;
    controller->writeLight();
    CapsLockArmingController::pausedByOtherModule = true;
    KB::pressCapsLockKey();
    run(1);
    KB::pressCapsLockKey();
    KB::pressCapsLockKey();
    run(1);
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(capsLock());
    CapsLockArmingController::pausedByOtherModule = false;
    run(0.3);
    EXPECT_TRUE(capsLock());
    EXPECT_TRUE(requests.empty());
}

TEST_F(CapsLockArming, TheTypingFilterStartsOnceTrustedAndCapsLockNoLongerTypesCapitals) {
    controller->setEnabled(true, false);
    EXPECT_FALSE(controller->typingFilter.isOn());
    KB::setTrusted(true);
    run(0.25);
    EXPECT_TRUE(controller->typingFilter.isOn());
    EXPECT_EQ(count("caps lock typing filter on"), 1u);
    armed = true;
    controller->writeLight();
    KB::pressKey(*KB::keyCodeNamed("a"));
    KB::pressKey(*KB::keyCodeNamed("b"), KB::shiftFlag);
    run(0.7);
    KB::pressCapsLockKey();  // its own flags change never reaches the app
    run(0.3);
    EXPECT_EQ(KB::frontAppText(), "aB");
    for (const auto& e : KB::frontAppEvents()) EXPECT_NE(e.type, KB::flagsChanged);
    EXPECT_EQ(requests, std::vector<bool>{false});  // the toggle still reached the controller

    controller->typingFilter.start();  // twice keeps one tap
    EXPECT_EQ(KB::taps(Sim::snapshot()->sections["keyboard"]).size(), 1u);
    controller->typingFilter.stop();
    controller->typingFilter.stop();
    EXPECT_TRUE(KB::taps(Sim::snapshot()->sections["keyboard"]).empty());
}

TEST_F(CapsLockArming, AFailedLightWriteIsLoggedAndTriedAgain) {
    controller->setEnabled(true, false);
    Sim::Control::injectFailure("hidSystem.set", std::nullopt, 2);
    armed = true;
    controller->writeLight();
    EXPECT_EQ(count("caps lock light write FAILED (target on)"), 1u);
    EXPECT_FALSE(capsLock());
    controller->writeLight();  // the next state change tries again
    EXPECT_TRUE(capsLock());
}

}  // namespace
