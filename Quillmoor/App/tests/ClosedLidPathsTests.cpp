// The armed close's less common paths on the delegate, on a simulated Mac
// with a virtual clock: another display at the close, that display leaving
// with the lid closed, a lid whose state cannot be read, and an idle-sleep
// assertion that will not be released.

#include "Quillmoor/App/tests/ArmingTestSupport.h"

#include "Platform/IOKit/IOKitTypes.h"
#include "Quillmoor/Arming/ScreenLock.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"

namespace ArmingTest {
namespace {

// Fixture for tests that hold the delegate in their own process. Each test starts it, arms a
// session, changes the simulated Mac and pumps the loop so the change is handled before anything
// is checked. The log shows which path was taken, and the machine state shows its effect.
class ClosedLidPaths : public ArmingFixture {
public:
    // Counts every place the text occurs in the whole log, so a test can tell one report from
    // several.
    size_t count(const std::string& needle) {
        const std::string text = logText();
        size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }
    // Display sleep finishes some time after the decision, so the loop runs on, delivering
    // simulated events, until completion is logged or the limit of 20.0 is reached. An earlier
    // completion in the log would satisfy it at once.
    bool displaySleepRan() {
        return loop->runUntil([&] {
            Sim::deliverPendingEvents();
            return logged("pmset displaysleepnow completed");
        }, 20.0);
    }
};

TEST_F(ClosedLidPaths, AnotherDisplayAtTheCloseIsLeftToMacOSUntilItLeaves) {
    start();
    // Added before the arm, so the display is already there when the lid closes.
    const auto external = Sim::Control::addDisplay(Sim::Control::DisplayKind::external);
    ASSERT_TRUE(external);
    pump();
    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    EXPECT_EQ(count("closed-lid displays: armed close with another display; displays left to macOS ("), 1u) << logText();
    EXPECT_FALSE(machine().displaysAsleep) << "the other display stays lit";
    EXPECT_FALSE(isScreenLocked());
    EXPECT_EQ(machine().phase, Sim::PowerPhase::awake);
    EXPECT_TRUE(flagSet());
    // Also makes the later displaySleepRan meaningful: with no completion logged so far, the one
    // it finds must follow the display's removal.
    EXPECT_FALSE(logged("pmset displaysleepnow completed"));

    // The last other display leaves with the lid still closed: lock, then display sleep.
    ASSERT_EQ(Sim::Control::removeDisplay(*external), Sim::Control::Result::done);
    pump();
    EXPECT_TRUE(logged("closed-lid displays: display change with hold leftToMacOS, armed true, lid closed, external display false; "
                       "sleepDisplays")) << logText();
    ASSERT_TRUE(displaySleepRan()) << logText();
    EXPECT_TRUE(machine().displaysAsleep);
    EXPECT_TRUE(isScreenLocked());
    EXPECT_TRUE(delegate->isArmed());
    // The hold was leftToMacOS until the removal; back at none, it leaves nothing for a further
    // display change to act on.
    EXPECT_EQ(testProbe(delegate).closedLidDisplayHold(), ClosedLidDisplayHold::none) << "acted on once";
}

TEST_F(ClosedLidPaths, ALidThatCannotBeReadKeepsTheSessionAsItIs) {
    start();
    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::unreadable), Sim::Control::Result::done);
    pump();
    EXPECT_TRUE(logged("lid state-change notification: AppleQuillmoorState unavailable; preserving current state")) << logText();
    EXPECT_TRUE(delegate->isArmed());
    EXPECT_TRUE(flagSet());
    EXPECT_FALSE(machine().displaysAsleep);
    // Still idle, so the unreadable state was not taken for a close.
    EXPECT_EQ(testProbe(delegate).lidReopenLockPolicy().phase, LidReopenLockPolicy::Phase::idle);

    // Readable again and closed: the close is handled as ever.
    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    ASSERT_TRUE(displaySleepRan()) << logText();
    EXPECT_TRUE(delegate->isArmed());
}

TEST_F(ClosedLidPaths, AnIdleSleepAssertionThatWillNotGoIsRetriedAndReported) {
    const std::string failed =
        "idle-sleep assertion FAILED to release (IOReturn " + std::to_string(IOKit::kIOReturnNotFound) + ")";
    {
        SCOPED_TRACE("refused once: the second try releases it");
        start();
        ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
        // The test needs a held assertion, or there would be no release to refuse.
        ASSERT_GT(myAssertions(), 0u);
        // A count of 1 fails the first release only. The same disarm tries again and succeeds, so
        // one failure is logged and no fresh connection is needed.
        inject("assertion.release", 1);
        EXPECT_EQ(disarm(), StateChangeOutcome::applied);
        EXPECT_EQ(count(failed), 1u) << logText();
        EXPECT_FALSE(flagSet());
        EXPECT_EQ(myAssertions(), 0u);
        EXPECT_FALSE(logged("kernel flag clear failed on primary connection; trying fresh connection"));
    }
    {
        SCOPED_TRACE("refused every time: the flag is cleared, the assertion stays and the clear counts as failed");
        ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
        // Without a count the failure lasts until clearFailures, so the tries on the primary and
        // on the fresh connection are refused alike.
        inject("assertion.release");
        disarm();
        EXPECT_GE(count(failed), 3u) << logText();
        EXPECT_TRUE(logged("kernel flag clear failed on primary connection; trying fresh connection"));
        // Clearing the flag does not depend on the assertion: the flag goes even though the
        // release keeps failing.
        EXPECT_FALSE(flagSet());
        EXPECT_GT(myAssertions(), 0u) << "still held";
        Sim::Control::clearFailures();
    }
}

}  // namespace
}  // namespace ArmingTest
