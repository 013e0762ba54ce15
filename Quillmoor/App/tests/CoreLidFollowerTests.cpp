// Runtimes that follow the lid inside the core's own handling: they start
// once the kernel-flag controller exists and hear each edge before the core
// acts on it, ahead of the hub's lid event.

#include "Quillmoor/App/tests/ArmingTestSupport.h"

namespace ArmingTest {
namespace {

// What happened, in order, as the follower and a hub runtime saw it.
struct Trail {
    std::vector<std::string> lines;
};

struct HubLidRecorder final : ModuleRuntime {
    explicit HubLidRecorder(std::shared_ptr<Trail> trail) : trail(std::move(trail)) {}
    void lidChanged(bool closed, bool, bool) override { trail->lines.push_back(closed ? "hub closed" : "hub opened"); }
    std::shared_ptr<Trail> trail;
};

class CoreLidFollowers : public ArmingFixture {
protected:
    CoreLidFollower follower() {
        return {[this](IOKit::io_service_t root) { trail->lines.push_back(root ? "core started" : "core started without a root"); },
                [this](bool closed) {
                    trail->lines.push_back(std::string(closed ? "edge closed" : "edge opened") +
                                           (delegate->isArmed() ? ", armed" : ", not armed"));
                }};
    }
    void setLid(Sim::LidState lid) {
        Sim::Control::setLid(lid);
        pump();
    }
    std::shared_ptr<Trail> trail = std::make_shared<Trail>();
};

TEST_F(CoreLidFollowers, TheOpeningOfAOneCloseSessionIsHeardBeforeItEndsAndBeforeTheHub) {
    delegate = AppDelegate::make();
    delegate->moduleHostRole().followLidInsideCore(follower());
    startArmingCoreWith(loggingHub({std::make_shared<HubLidRecorder>(trail)}));
    pump();
    ASSERT_EQ(arm(ArmSessionMode::oneClose), StateChangeOutcome::applied);
    setLid(Sim::LidState::closed);
    setLid(Sim::LidState::open);
    EXPECT_FALSE(delegate->isArmed());
    EXPECT_EQ(trail->lines, (std::vector<std::string>{"core started", "edge closed, armed", "hub closed", "edge opened, armed",
                                                      "hub opened"}));
}

TEST_F(CoreLidFollowers, AFollowerAddedAfterTheCoreStartedHearsItAtOnce) {
    start();
    delegate->moduleHostRole().followLidInsideCore(follower());
    EXPECT_EQ(trail->lines, std::vector<std::string>{"core started"});
    setLid(Sim::LidState::closed);
    EXPECT_EQ(trail->lines, (std::vector<std::string>{"core started", "edge closed, not armed"}));
}

TEST_F(CoreLidFollowers, WithoutTheKernelFlagControllerNothingStarts) {
    inject("rootDomain.open");
    delegate = AppDelegate::make();
    delegate->moduleHostRole().followLidInsideCore(follower());
    EXPECT_FALSE(delegate->startArmingCore());
    EXPECT_TRUE(trail->lines.empty());
}

}  // namespace
}  // namespace ArmingTest
