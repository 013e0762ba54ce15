// Caps Lock Arming and the Cleaning Lock inside the application delegate, on
// a simulated Mac whose keyboard the test types on: Caps Lock arms and
// disarms the session it owns, typing does not, the cleaning cover covers
// every screen, swallows keys and ends with its Esc hold, and no key the
// taps saw reaches the diagnostics log.

#include "Quillmoor/App/tests/ArmingTestSupport.h"

#include <QApplication>

#include "Platform/HID/Keyboard.h"
#include "Platform/Session/LoginWindow.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Platform/Workspace/AppActivation.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockArmingController.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockRuntime.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockRuntime.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockWindow.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"

namespace {

namespace KB = Sim::Keyboard;

class KeyboardWiring : public ArmingTest::ArmingFixture {
public:
    void SetUp() override {
        ArmingFixture::SetUp();
        ensureQtApplication();
        CapsLockArmingController::pausedByOtherModule = false;
    }
    // The module on, the core, and the launch's hub at its launch step.
    void startWithCapsLock() {
        prefs()->set("capsLockArmingEnabled", true);
        start();
        delegate->installModuleHub();
        LaunchStep started{.phase = LaunchStep::Phase::coreStarted};
        delegate->moduleHostRole().moduleHub()->step(started);
        pump();
    }
    std::shared_ptr<CapsLockRuntime> caps() { return runtime<CapsLockRuntime>(); }
    // Runs the Mac for `seconds`, letting taps, polls and ticks run on the way.
    void run(double seconds) {
        for (double left = seconds; left > 1e-9; left -= 0.05) {
            pump();
            loop->advance(std::min(0.05, left));
        }
        pump();
    }
    bool capsLock() { return KB::capsLock(machine().sections["keyboard"]); }
};

TEST_F(KeyboardWiring, CapsLockOnArmsUntilTurnedOffAndTypingWithItOnArmsNothingMore) {
    KB::setTrusted(true);
    startWithCapsLock();
    ASSERT_TRUE(caps()->isFollowingKey());
    KB::pressCapsLockKey();
    run(0.3);
    EXPECT_TRUE(delegate->isArmed());
    EXPECT_TRUE(caps()->capsLockOwnsSession());
    EXPECT_EQ(testProbe(delegate).armSessionMode(), ArmSessionMode::persistent);
    EXPECT_TRUE(flagSet());
    EXPECT_TRUE(capsLock());

    for (const char* k : {"z", "q", "x", "space", "w"}) KB::pressKey(*KB::keyCodeNamed(k));
    run(1);
    EXPECT_EQ(KB::frontAppText(), "zqx w");  // no capitals with Caps Lock on
    EXPECT_TRUE(delegate->isArmed());
    const std::string text = logText();
    size_t requests = 0;
    for (auto at = text.find("caps lock on: arm requested"); at != std::string::npos; at = text.find("caps lock on: arm requested", at + 1))
        ++requests;
    EXPECT_EQ(requests, 1u);
    // What the taps saw never reaches the log.
    EXPECT_EQ(text.find("zqx"), std::string::npos);
    EXPECT_EQ(text.find("ZQX"), std::string::npos);
    EXPECT_EQ(text.find("key code"), std::string::npos);

    // Opening and closing the lid does not end a session that lasts until turned off.
    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    Sim::Control::setLid(Sim::LidState::open);
    run(0.5);
    EXPECT_TRUE(delegate->isArmed());

    KB::pressCapsLockKey();
    run(0.3);
    EXPECT_FALSE(delegate->isArmed());
    EXPECT_FALSE(caps()->capsLockOwnsSession());
    EXPECT_FALSE(flagSet());
}

TEST_F(KeyboardWiring, ForTheNextCloseACapsLockSessionEndsAtOpenAndTheLightGoesOff) {
    prefs()->set("capsLockOneClose", true);
    startWithCapsLock();
    KB::pressCapsLockKey();
    run(0.3);
    ASSERT_TRUE(delegate->isArmed());
    EXPECT_EQ(testProbe(delegate).armSessionMode(), ArmSessionMode::oneClose);
    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    Sim::Control::setLid(Sim::LidState::open);
    run(1);
    EXPECT_FALSE(delegate->isArmed());
    EXPECT_FALSE(capsLock());
}

TEST_F(KeyboardWiring, CapsLockTakesOverAMenuSessionButOffLeavesASessionItNeverOwned) {
    startWithCapsLock();
    arm(ArmSessionMode::oneClose);
    ASSERT_TRUE(delegate->isArmed());
    EXPECT_FALSE(capsLock());  // the light shows only a session Caps Lock owns
    KB::setCapsLock(true);  // on: takes the menu's session over
    run(1);
    EXPECT_TRUE(caps()->capsLockOwnsSession());
    KB::setCapsLock(false);  // off: ends the session it now owns
    run(1);
    EXPECT_FALSE(delegate->isArmed());
    EXPECT_TRUE(logged("caps lock took over the armed session"));

    arm(ArmSessionMode::oneClose);
    run(1);
    KB::pressCapsLockKey();  // on: takes over
    run(1);
    EXPECT_EQ(testProbe(delegate).armSessionMode(), ArmSessionMode::persistent);
    // Armed another way: a Caps Lock off that reaches it leaves it.
    disarm();
    arm(ArmSessionMode::oneClose);
    run(1);
    ASSERT_TRUE(delegate->isArmed());
    EXPECT_FALSE(caps()->capsLockOwnsSession());
    caps()->capsLockArmingChanged(false);
    run(1);
    EXPECT_TRUE(delegate->isArmed());
}

TEST_F(KeyboardWiring, QuitTurnsCapsLockOffAndTheRetiredIndicatorIsGone) {
    prefs()->set("capsLockHideIndicator", true);
    startWithCapsLock();
    EXPECT_FALSE(prefs()->objectForKey("capsLockHideIndicator"));
    KB::pressCapsLockKey();
    run(0.3);
    ASSERT_TRUE(capsLock());
    // The quit sequence's step (the real program's quit is in CapsLockEndToEnd).
    QuitStep restored{.phase = QuitStep::Phase::lidSleepRestored};
    delegate->moduleHostRole().moduleHub()->step(restored);
    EXPECT_FALSE(capsLock());
}

class CleaningLockWiring : public KeyboardWiring {
public:
    // The cover's windows on screen.
    static int coverWindows() {
        int shown = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (dynamic_cast<CleaningLockWindow*>(widget) && widget->isVisible()) ++shown;
        return shown;
    }
    // The module on, the core and its hub started, and the lock's cover up.
    void coverUp(std::shared_ptr<CleaningLockRuntime>& lock) {
        prefs()->set("cleaningLockEnabled", true);
        start();
        startModuleHub();
        lock = runtime<CleaningLockRuntime>();
        ASSERT_TRUE(lock);
        lock->lock();
        ASSERT_GT(coverWindows(), 0);
    }
};

TEST_F(CleaningLockWiring, TheCoverCoversEveryScreenSwallowsKeysAndEndsWithTheEscHold) {
    KB::setTrusted(true);
    prefs()->set("cleaningLockEnabled", true);
    startWithCapsLock();
    Sim::Control::addDisplay(Sim::Control::DisplayKind::external);
    startModuleHub();
    auto items = delegate->moduleHostRole().moduleHub()->statusMenuItems();
    ASSERT_TRUE(items.count(ModuleMenuSlot::cleaningLock));
    EXPECT_EQ(items[ModuleMenuSlot::cleaningLock]->text(), "Lock for Cleaning");
    items[ModuleMenuSlot::cleaningLock]->trigger();
    pump();
    auto lock = runtime<CleaningLockRuntime>();
    ASSERT_TRUE(lock);
    EXPECT_EQ(coverWindows(), 2);
    EXPECT_EQ(AppKit::presentationOptions(), 442u);
    EXPECT_TRUE(CapsLockArmingController::pausedByOtherModule);
    EXPECT_TRUE(logged("cleaning lock: key tap on (HID level)"));
    EXPECT_FALSE(delegate->moduleHostRole().moduleHub()->statusMenuItems().count(ModuleMenuSlot::cleaningLock));

    KB::clearFrontApp();
    KB::pressKey(*KB::keyCodeNamed("a"));
    KB::pressCapsLockKey();
    KB::pressAuxiliaryKey(*KB::auxiliaryKeyNamed("volume-up"));
    run(1);
    EXPECT_TRUE(KB::frontAppEvents().empty());
    EXPECT_FALSE(delegate->isArmed()) << "Caps Lock presses arm nothing while the cover is up";

    KB::keyDownEvent(*KB::keyCodeNamed("esc"));
    run(2.9);
    EXPECT_GT(coverWindows(), 0);
    run(0.2);
    EXPECT_EQ(coverWindows(), 0);
    EXPECT_TRUE(logged("cleaning lock: cover down (escHeld)"));
    EXPECT_TRUE(logged("cleaning lock: Caps Lock put back off"));
    EXPECT_FALSE(capsLock());
    EXPECT_FALSE(CapsLockArmingController::pausedByOtherModule);
    EXPECT_EQ(AppKit::presentationOptions(), 0u);
    EXPECT_TRUE(KB::taps(machine().sections["keyboard"]).size() == 1u);  // only the typing filter is left
    KB::keyUpEvent(*KB::keyCodeNamed("esc"));
    run(0.5);
    EXPECT_FALSE(delegate->isArmed());
}

TEST_F(CleaningLockWiring, ArmingWhileTheCoverIsUpEndsIt) {
    std::shared_ptr<CleaningLockRuntime> lock;
    ASSERT_NO_FATAL_FAILURE(coverUp(lock));
    EXPECT_TRUE(logged("cleaning lock: no Accessibility access; media keys and Caps Lock are not blocked"));
    arm(ArmSessionMode::oneClose);
    pump();
    EXPECT_EQ(coverWindows(), 0);
    EXPECT_TRUE(logged("cleaning lock: cover down (sessionStarted)"));
}

TEST_F(CleaningLockWiring, AnotherAppIsPushedBackAndLockingTheScreenEndsTheLock) {
    std::shared_ptr<CleaningLockRuntime> lock;
    ASSERT_NO_FATAL_FAILURE(coverUp(lock));
    EXPECT_TRUE(AppKit::isActive());
    ASSERT_TRUE(Workspace::launch({std::string("com.example.render"), "Render", std::nullopt, std::nullopt, true}));
    run(0.3);
    EXPECT_TRUE(logged("cleaning lock: another app came forward; taking the keyboard back"));
    EXPECT_TRUE(AppKit::isActive());
    EXPECT_GT(coverWindows(), 0);

    // The hub watches the screen lock only while the cover is up.
    Session::setScreenLocked(true);
    run(5);
    EXPECT_EQ(coverWindows(), 0);
    EXPECT_TRUE(logged("cleaning lock: cover down (screenLocked)"));
    // The application that was in front before the lock gets the focus back: none was.
    EXPECT_FALSE(lock->wantsScreenLockEvents());
}

}  // namespace
