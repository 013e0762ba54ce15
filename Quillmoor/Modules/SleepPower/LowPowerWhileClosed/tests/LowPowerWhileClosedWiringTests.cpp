// Low Power While Closed's runtime in the delegate's hub: its two switches,
// the lid and arming edges that feed it, and the hand-back at quit.

#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/tests/FakeLowPowerDriver.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"

namespace ArmingTest {
namespace {

constexpr std::int64_t engage = 1, restore = 2;

class LowPowerWiring : public ArmingFixture {
public:
    // The core, then a hub of the module's runtime on a fake driver, started
    // as the launch starts it.
    void startWithLowPower() {
        start();
        driver = std::make_shared<FakeDriver>();
        driver->defaults = prefs();
        lowPower = lowPowerRuntimeOn(driver, delegate->moduleHostReference());
        startHub(lowPower);
        LaunchStep started{.phase = LaunchStep::Phase::coreStarted};
        lowPower->launchStep(started);
        pump();
    }
    void startHub(std::shared_ptr<LowPowerWhileClosedRuntime> runtime) {
        auto hub = loggingHub({std::move(runtime)});
        testProbe(delegate).moduleHub() = hub;
        hub->start(false);
    }
    std::shared_ptr<FakeDriver> driver;
    std::shared_ptr<LowPowerWhileClosedRuntime> lowPower;
};

TEST_F(LowPowerWiring, TheSwitchHandlerActsOnlyOnItsOwnChanges) {
    startWithLowPower();
    struct Row {
        const char* name;
        std::function<void()> change;
        bool updates;
    };
    const std::vector<Row> rows = {
        {"an unrelated preference", [] { prefs()->set("agentStatusEnabled", true); }, false},
        {"always while the module is off", [] { prefs()->set("lowPowerWhileClosedAlways", true); }, false},
        {"a status refresh with the module off", [this] { delegate->refreshStatus(); }, false},
        {"the module turned on", [] { prefs()->set("lowPowerWhileClosedEnabled", true); }, true},
        {"an unrelated preference while on", [] { prefs()->set("finishWorkEnabled", true); }, false},
        {"always changed while on", [] { prefs()->set("lowPowerWhileClosedAlways", false); }, true},
        {"the module turned off", [] { prefs()->set("lowPowerWhileClosedEnabled", false); }, true},
    };
    for (const auto& row : rows) {
        // Each update asks the helper something; nothing else here does.
        const int asked = driver->questions;
        row.change();
        pump();
        EXPECT_EQ(driver->questions > asked, row.updates) << row.name;
        if (row.updates) {
            ASSERT_TRUE(lowPower->appliedConditions()) << row.name;
            EXPECT_EQ(*lowPower->appliedConditions(), lowPower->conditions()) << row.name;
        }
    }
    EXPECT_EQ(driver->requires_, 1);
    EXPECT_TRUE(driver->sent.empty());
}

TEST_F(LowPowerWiring, FollowsTheClosedLidOnBatteryAndHandsBackAtQuit) {
    prefs()->set("lowPowerWhileClosedEnabled", true);
    Sim::Control::setAdapter(Sim::AdapterState::battery);
    startWithLowPower();
    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    EXPECT_TRUE(driver->sent.empty());
    EXPECT_EQ(driver->holds.count("lowPowerWhileClosed"), 1u);

    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    ASSERT_EQ(driver->sent, std::vector<std::int64_t>{engage});
    driver->answer(1);
    EXPECT_TRUE(logged("low power while closed: helper replied engaged"));
    // The host applies the arm again under the new power mode.
    EXPECT_TRUE(logged("re-applied quillmoor flag after a Low Power Mode change")) << logText();

    // Plugging in hands the setting back.
    Sim::Control::setAdapter(Sim::AdapterState::ac);
    pump();
    ASSERT_EQ(driver->sent, (std::vector<std::int64_t>{engage, restore}));
    driver->answer(7);  // failed: still owed

    // Quit with the restore owed: the controller does the hand-back.
    driver->quitReply = 3 + 256 * 4;
    delegate->applicationWillTerminate();
    EXPECT_EQ(driver->quitTimeouts, std::vector<double>{1.5});
    EXPECT_TRUE(logged("low power while closed: restore on quit -> restored"));
    EXPECT_FALSE(prefs()->boolForKey("lowPowerWhileClosedOwesRestore"));
}

TEST_F(LowPowerWiring, ReregistrationWaitsUntilLowPowerIsQuiet) {
    startWithLowPower();
    loop->advance(61);  // the hub is quiet a minute after its last event
    pump();
    auto client = PrivilegedHelperClient::shared();
    const auto savedCheck = client->isQuietForReregistration;
    const auto savedReady = client->onHelperBecameReady;
    delegate->hookHelperClient();
    // Each state reached the way a user would get there; the check is asked
    // disarmed with the lid open and the hub quiet, where only Low Power While
    // Closed differs.
    const auto quietAMinuteOn = [&] {
        loop->advance(61);
        pump();
        return client->isQuietForReregistration();
    };
    EXPECT_TRUE(client->isQuietForReregistration()) << "idle";
    prefs()->set("lowPowerWhileClosedEnabled", true);
    Sim::Control::setAdapter(Sim::AdapterState::battery);
    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    Sim::Control::setLid(Sim::LidState::closed);
    pump();
    ASSERT_EQ(driver->sent, std::vector<std::int64_t>{engage});
    driver->answer(1);
    Sim::Control::setLid(Sim::LidState::open);
    pump();
    ASSERT_EQ(disarm(), StateChangeOutcome::applied);
    pump();
    ASSERT_EQ(driver->sent, (std::vector<std::int64_t>{engage, restore}));
    EXPECT_FALSE(quietAMinuteOn()) << "restoring";
    driver->answer(7);  // failed
    EXPECT_FALSE(quietAMinuteOn()) << "owes a restore";
    lowPower->appBecameActive();  // the retry
    ASSERT_EQ(driver->sent, (std::vector<std::int64_t>{engage, restore, restore}));
    driver->answer(3);
    EXPECT_TRUE(quietAMinuteOn()) << "restored";
    startHub(lowPowerRuntimeOn(driver, delegate->moduleHostReference()));  // not yet started by the launch
    EXPECT_TRUE(quietAMinuteOn()) << "no controller";
    client->isQuietForReregistration = savedCheck;
    client->onHelperBecameReady = savedReady;
}

}  // namespace
}  // namespace ArmingTest
