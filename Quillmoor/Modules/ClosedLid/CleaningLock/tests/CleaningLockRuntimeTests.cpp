// The Cleaning Lock in the hub: its menu item, the settings it starts a lock
// with, and the events that end a running lock.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AutoArm/tests/TriggerTestHost.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockArmingController.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockModule.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockRuntime.h"

namespace {

// Drives the runtime as the hub would, through its menu item, its event methods and the stored
// settings, and reads the result from the controller and its log. The cover goes up successfully
// and does nothing, the clock stands still and the ticker never calls back, so a lock here ends by
// an event and not by time. The settings are stored defaults, which the tests write before they
// ask for a lock.
struct NullCover : CleaningLockCover {
    std::optional<std::string> present(const CleaningLockDisplay&) override { return std::nullopt; }
    void update(const CleaningLockDisplay&) override {}
    void dismiss() override {}
};

class CleaningLockRuntimeTest : public ::testing::Test {
protected:
    TempHome home;
    Dispatch::TestLoop loop;
    std::shared_ptr<TriggerTestHost> host = std::make_shared<TriggerTestHost>();
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard();
    std::vector<std::string> log;
    std::shared_ptr<CleaningLockRuntime> runtime;

    void SetUp() override {
        if (!QCoreApplication::instance()) {
            // QApplication keeps referring to argc and argv for as long as it lives, so they are
            // static. The instance check above lets later tests in the same process use the
            // application that is already there.
            static int argc = 1;
            static char name[] = "CleaningLockRuntimeTests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        CleaningLockController::Environment env;
        // With the time fixed at 0 no countdown or hold can complete, which leaves the reason in
        // the log to the event under test.
        env.now = [] { return 0.0; };
        env.presentation = [] { return uint64_t{0}; };
        env.setPresentation = [](uint64_t) {};
        env.rememberFrontmost = [] { return std::function<void()>(); };
        env.activate = [] {};
        env.isActive = [] { return true; };
        env.makeCover = [](std::weak_ptr<CleaningLockInput>) { return std::make_shared<NullCover>(); };
        env.startTicker = [](std::function<void()>) { return std::function<void()>([] {}); };
        env.startKeyTap = [](std::weak_ptr<CleaningLockInput>) { return std::function<void()>(); };
        // Caps Lock reads the same at the start and the end, so no line about putting it back gets
        // into the log.
        env.capsLock = [] { return std::optional<bool>(false); };
        env.setCapsLock = [](bool) {};
        // The live pause: the process-wide flag Caps Lock Arming reads.
        env.pauseCapsLockArming = [](bool paused) { CapsLockArmingController::pausedByOtherModule = paused; };
        env.log = [this](const std::string& line) { log.push_back(line); };
        runtime = CleaningLockRuntime::make(host, env, defaults);
        runtime->start(false);
    }
    // Compares the last line only, so it also fails if something was logged after the cover came
    // down.
    bool ended(const std::string& reason) const {
        return !log.empty() && log.back() == "cleaning lock: cover down (" + reason + ")";
    }
};

TEST_F(CleaningLockRuntimeTest, TheMenuOffersALockOnlyWhileOnAndIdleAndStartsItOnALaterTurn) {
    EXPECT_EQ(runtime->statusMenuSlot(), ModuleMenuSlot::cleaningLock);
    EXPECT_EQ(runtime->statusMenuItem(), nullptr);
    defaults->set(cleaningLockEnabledKey, true);
    auto item = runtime->statusMenuItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Lock for Cleaning");
    item->trigger();
    // Triggering the item just queues the start; the cover goes up when the loop runs. While it is
    // up the menu offers no item, so a second lock cannot be asked for there.
    EXPECT_FALSE(runtime->controller->isCovering());
    loop.runUntilIdle();
    EXPECT_TRUE(runtime->controller->isCovering());
    EXPECT_EQ(runtime->statusMenuItem(), nullptr);
    EXPECT_TRUE(runtime->wantsScreenLockEvents());
    EXPECT_TRUE(CapsLockArmingController::pausedByOtherModule);
    runtime->appWillQuit();
    // Quitting is checked without running the loop: the lock has to be down, and the Caps Lock
    // pause lifted, by the time the call returns.
    EXPECT_TRUE(ended("quit"));
    EXPECT_FALSE(CapsLockArmingController::pausedByOtherModule);
    EXPECT_FALSE(runtime->wantsScreenLockEvents());
}

TEST_F(CleaningLockRuntimeTest, StoredSettingsAreLimitedToTheirRanges) {
    struct Case {
        std::optional<long long> seconds, hold;
        double lockSeconds, holdSeconds;
    };
    // The rows give a lock time from 10 to 180 s, 60 if nothing is stored, and a hold from 2 to 10
    // s, 3 if nothing is stored. So 5 and 1 are raised to 10 and 2, and 500 and 30 lowered to 180
    // and 10.
    for (const Case& k : std::vector<Case>{{std::nullopt, std::nullopt, 60, 3}, {5, 1, 10, 2}, {500, 30, 180, 10}, {90, 4, 90, 4}}) {
        // A missing value is removed rather than skipped, so the row reads the default and not
        // something stored earlier.
        if (k.seconds) defaults->set(cleaningLockSecondsKey, std::int64_t{*k.seconds});
        else defaults->removeObject(cleaningLockSecondsKey.name);
        if (k.hold) defaults->set(cleaningLockEscHoldSecondsKey, std::int64_t{*k.hold});
        else defaults->removeObject(cleaningLockEscHoldSecondsKey.name);
        EXPECT_EQ(cleaningLockSeconds(*defaults), k.lockSeconds);
        EXPECT_EQ(cleaningLockEscHoldSeconds(*defaults), k.holdSeconds);
    }
    defaults->set(cleaningLockEnabledKey, true);
    runtime->lock();
    // The last row is still stored, so the lock started here must carry its 90 and 4.
    EXPECT_EQ(runtime->controller->session->duration, 90);
    EXPECT_EQ(runtime->controller->session->escHold, 4);
}

TEST_F(CleaningLockRuntimeTest, EachEventEndsARunningLockWithItsReason) {
    defaults->set(cleaningLockEnabledKey, true);
    struct Case {
        const char* reason;
        std::function<void(CleaningLockRuntime&)> event;
    };
    const std::vector<Case> cases = {
        {"lidClosed", [](CleaningLockRuntime& r) { r.lidChanged(true, false, false); }},
        {"sleep", [](CleaningLockRuntime& r) { r.willSleep(false, false, false); }},
        {"screenLocked", [](CleaningLockRuntime& r) { r.screenLockChanged(true); }},
        {"sessionStarted", [](CleaningLockRuntime& r) { r.sessionStarted(ArmSessionMode::oneClose); }},
        {"sessionStarted", [](CleaningLockRuntime& r) { r.sessionResumed(ArmSessionMode::persistent); }},
        {"quit", [](CleaningLockRuntime& r) { r.appWillQuit(); }},
    };
    // One runtime goes through all rows, so each event has to end its lock completely before the
    // next one can start.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reason);
        runtime->lock();
        // Two rows in a row share the reason sessionStarted. Without this check, a lock that did
        // not start could pass on the log line of the row before.
        ASSERT_TRUE(runtime->controller->isCovering());
        k.event(*runtime);
        EXPECT_TRUE(ended(k.reason));
    }
    runtime->lock();
    // The opposite events, a lid that opens and a screen that unlocks, must leave the lock
    // running.
    runtime->lidChanged(false, false, false);
    runtime->screenLockChanged(false);
    EXPECT_TRUE(runtime->controller->isCovering());
    defaults->set(cleaningLockEnabledKey, false);
    // The changed setting reaches the runtime through the loop, so the ending is looked for after
    // it has run.
    loop.runUntilIdle();
    EXPECT_TRUE(ended("turnedOff"));
}

TEST_F(CleaningLockRuntimeTest, NothingStartsWhileTheModuleIsOff) {
    // Nothing was stored, so the module counts as off. The refusal is silent, which the empty log
    // confirms.
    runtime->lock();
    EXPECT_FALSE(runtime->controller->isCovering());
    EXPECT_TRUE(log.empty());
}

}  // namespace
