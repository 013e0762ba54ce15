// Bag Check in the running delegate on a simulated Mac, its runtime in the
// launch's module hub.

#include "Platform/IOKit/PowerAssertions.h"
#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckRuntime.h"

namespace ArmingTest {
namespace {

// Drives the whole path from a simulated lid to the stored incident and the posted notification.
class BagCheckEndToEnd : public ArmingFixture {
protected:
    void SetUp() override {
        ArmingFixture::SetUp();
        // Set before start(), so the module is already on when the runtime first reads its switch.
        prefs()->set("bagCheckEnabled", true);
    }
    void start() { startWithModuleHub(); }
    std::shared_ptr<BagCheckRuntime> bagCheck() { return runtime<BagCheckRuntime>(); }
    void setLid(Sim::LidState lid) {
        Sim::Control::setLid(lid);
        pump();
    }
    // Nothing stored gives nullopt. Bad JSON gives a discarded value instead of an exception,
    // which is why the first test also checks is_object.
    std::optional<nlohmann::json> storedIncident() {
        auto data = prefs()->dataForKey("bagCheckLastIncident");
        if (!data) return std::nullopt;
        return nlohmann::json::parse(std::string(data->begin(), data->end()), nullptr, false);
    }
    // The child holding the assertion runs this program.
    static std::string ownProgramName() { return std::filesystem::read_symlink("/proc/self/exe").filename().string(); }
};

TEST_F(BagCheckEndToEnd, AMacKeptAwakeWithTheLidClosedIsStoredAndNotified) {
    // Keeps the Mac awake without any assertion, hence the 0 holders in the log and the pmset
    // sentence in the body.
    Sim::Control::setSleepDisabled(true);
    start();
    ASSERT_TRUE(bagCheck() && bagCheck()->isStarted());
    setLid(Sim::LidState::closed);
    // Had the simulated Mac gone to sleep at the close, the ten minutes below would not count as
    // awake time.
    ASSERT_EQ(machine().phase, Sim::PowerPhase::awake);
    loop->advance(600);
    pump();
    setLid(Sim::LidState::open);

    const auto json = storedIncident();
    ASSERT_TRUE(json && json->is_object());
    const auto incident = BagCheckIncident::fromJSON(*json);
    ASSERT_TRUE(incident);
    EXPECT_NEAR(incident->awakeSeconds, 600, 1);
    EXPECT_TRUE(incident->sleepDisabled);
    ASSERT_EQ(center->count("com.orvane.quillmoor.bagCheck"), 1u);
    const auto& posted = center->posted.back();
    EXPECT_EQ(posted.categoryIdentifier, "com.orvane.quillmoor.bagCheck");
    EXPECT_EQ(posted.title, "Your Mac stayed awake for 10 min with the lid closed");
    EXPECT_EQ(posted.body, "Sleep is turned off on this Mac (pmset disablesleep).");
    EXPECT_TRUE(logged("bag check: closed Mac still awake while not armed (full wake); recording"));
    EXPECT_TRUE(logged("bag check: awake 10 min with the lid closed, 0 holder(s), sleep disabled true"));
}

// Covers the holder's way from another process's assertion to the text of the notification.
TEST_F(BagCheckEndToEnd, TheReportNamesTheProcessThatHeldTheMacAwake) {
    // The child forks before the runtimes start their threads.
    const pid_t child = fork();
    // The child makes the assertion so that it belongs to a pid other than the test's own. It
    // leaves through _exit, which skips the exit handlers inherited from the parent.
    if (child == 0) {
        IOKit::IOPMAssertionID id = 0;
        if (IOKit::IOPMAssertionCreateWithProperties(
            {{"AssertType", "PreventSystemSleep"}, {"AssertName", "render"}, {"AppliesOnLidClose", true}}, &id) != IOKit::kIOReturnSuccess)
            _exit(1);
        // Holds the assertion until the parent's SIGKILL.
        pause();
        _exit(0);
    }
    // Waits up to 2 s (200 × 10 ms) for the child's assertion; closing the lid before it exists
    // could let the Mac sleep.
    for (int i = 0; i < 200 && machine().assertions.empty(); ++i) usleep(10000);
    start();
    setLid(Sim::LidState::closed);
    EXPECT_EQ(machine().phase, Sim::PowerPhase::awake);
    loop->advance(120);
    pump();
    setLid(Sim::LidState::open);
    kill(child, SIGKILL);
    // Reaps the killed child so it does not remain as a zombie.
    waitpid(child, nullptr, 0);
    ASSERT_EQ(center->count("com.orvane.quillmoor.bagCheck"), 1u);
    EXPECT_EQ(center->posted.back().title, "Your Mac stayed awake for 2 min with the lid closed");
    EXPECT_EQ(center->posted.back().body, ownProgramName() + " kept it awake.");
}

// Armed before the close and until the opening, so no reading can start a stretch however long the
// lid stays shut.
TEST_F(BagCheckEndToEnd, AnArmedCloseIsNoIncident) {
    start();
    ASSERT_EQ(arm(ArmSessionMode::persistent), StateChangeOutcome::applied);
    setLid(Sim::LidState::closed);
    loop->advance(600);
    pump();
    setLid(Sim::LidState::open);
    EXPECT_EQ(center->count("com.orvane.quillmoor.bagCheck"), 0u);
    EXPECT_FALSE(storedIncident());
}

TEST_F(BagCheckEndToEnd, SwitchingTheModuleOffWhileClosedStopsFollowing) {
    Sim::Control::setSleepDisabled(true);
    start();
    setLid(Sim::LidState::closed);
    ASSERT_TRUE(bagCheck()->isSampling());
    // Past the 60 s threshold, so an incident is already open when the switch goes off. The
    // opening must still neither store nor post it.
    loop->advance(120);
    prefs()->set("bagCheckEnabled", false);
    pump();
    EXPECT_FALSE(bagCheck()->isSampling());
    setLid(Sim::LidState::open);
    EXPECT_EQ(center->count("com.orvane.quillmoor.bagCheck"), 0u);
    EXPECT_FALSE(storedIncident());
}

// The lid closes before the launch, so no edge will arrive; the runtime has to find it closed by
// reading it when the core starts.
TEST_F(BagCheckEndToEnd, ALaunchWithTheLidClosedIsFollowedAtOnce) {
    Sim::Control::setSleepDisabled(true);
    Sim::Control::setLid(Sim::LidState::closed);
    start();
    EXPECT_TRUE(bagCheck()->isTracking());
    EXPECT_TRUE(bagCheck()->isSampling());
}

// Storing and notifying must fail independently: each half is broken in turn and the other is
// expected to go through. reportIncident is static, so no delegate is started.
TEST_F(BagCheckEndToEnd, TheReportKeepsWhatItCanWhenAPartFails) {
    BagCheckIncident incident;
    incident.id = QUuid::createUuid();
    incident.awakeSeconds = 120;
    // A name that is not valid text cannot be stored; the user still hears of it.
    incident.holders = {{"render\xff", "PreventSystemSleep"}};
    // The byte 0xff is never valid UTF-8, and the JSON library refuses to serialize such a string.
    BagCheckRuntime::reportIncident(incident);
    EXPECT_FALSE(storedIncident());
    EXPECT_EQ(center->count("com.orvane.quillmoor.bagCheck"), 1u);
    // Without a notification centre the incident is still stored.
    setNotificationCenter(nullptr);
    incident.holders = {{"render", "PreventSystemSleep"}};
    BagCheckRuntime::reportIncident(incident);
    ASSERT_TRUE(storedIncident());
    // Compares the whole incident, so the id, the dates and the absent battery levels must survive
    // the round trip as well.
    EXPECT_EQ(BagCheckIncident::fromJSON(*storedIncident()), incident);
    // Still the one from the first report.
    EXPECT_EQ(center->count("com.orvane.quillmoor.bagCheck"), 1u);
}

TEST_F(BagCheckEndToEnd, NoMonitorWithoutTheKernelFlagController) {
    // Makes opening the root power domain fail, so the core never starts and the runtime, though
    // present in the hub, is given no domain to follow.
    inject("rootDomain.open");
    delegate = AppDelegate::make();
    delegate->installModuleHub();
    EXPECT_FALSE(delegate->startArmingCore());
    ASSERT_TRUE(bagCheck());
    EXPECT_FALSE(bagCheck()->isStarted());
}

}  // namespace
}  // namespace ArmingTest
