// The core ends what keeps the Mac awake with the lid open: a claim of any
// holder on the delegate's holds ends at a close's edge, at the hot turn, when
// a module ends every open-lid hold through the hub, and first in the quit;
// the status icon reads the claims.

#include "Quillmoor/App/tests/ArmingTestSupport.h"

#include "Quillmoor/App/tests/AppDelegateTestProbe.h"
#include "Quillmoor/ModuleFramework/ModuleRuntimeHub.h"
#include "Quillmoor/ModuleFramework/OpenLidHolds.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ArmingTest {
namespace {

using Why = OpenLidHoldEnding::Why;

class OpenLidHoldEnds : public ArmingFixture {
public:
    void SetUp() override {
        ArmingFixture::SetUp();
        start();
        delegate->installModuleHub();
        pump();
    }
    void TearDown() override {
        claim.reset();
        Sim::Control::setThermal(Sim::Thermal::nominal);
        Sim::Control::setLid(Sim::LidState::open);
        ArmingFixture::TearDown();
    }

    std::shared_ptr<OpenLidHolds> holds() { return delegate->moduleHostRole().openLidHolds(); }
    // A holder of the test's own, which logs its ending, so that the log shows
    // where among the core's lines it came.
    void hold() {
        claim = holds()->claim("test", [this](const OpenLidHoldEnding& e) {
            endings.push_back(e);
            DiagnosticLog::log(std::string("test hold ended (") + openLidHoldEndingName(e.why) + ")");
        });
    }
    bool loggedBefore(const std::string& first, const std::string& then) {
        const std::string text = logText();
        const auto a = text.find(first), b = text.find(then);
        return a != std::string::npos && b != std::string::npos && a < b;
    }

    std::unique_ptr<OpenLidHolds::Claim> claim;
    std::vector<OpenLidHoldEnding> endings;
};

TEST_F(OpenLidHoldEnds, EachOfTheCoresEndsEndsTheClaimWithItsEnding) {
    struct Case {
        const char* name;
        std::function<void(OpenLidHoldEnds&)> act;
        OpenLidHoldEnding ending;
    };
    const std::vector<Case> cases = {
        {"lid closed while disarmed",
         [](OpenLidHoldEnds& t) {
             Sim::Control::setLid(Sim::LidState::closed);
             t.pump();
         },
         {Why::lidClosed, ""}},
        {"lid closed while armed",
         [](OpenLidHoldEnds& t) {
             t.arm();
             Sim::Control::setLid(Sim::LidState::closed);
             t.pump();
         },
         {Why::armedClose, ""}},
        {"serious thermal pressure",
         [](OpenLidHoldEnds& t) {
             Sim::Control::setThermal(Sim::Thermal::serious);
             t.pump();
         },
         {Why::hot, ""}},
        {"a module ends every open-lid hold",
         [](OpenLidHoldEnds& t) { t.delegate->moduleHostRole().moduleHub()->endOpenLidHolds("sleep timer"); },
         {Why::endedByModule, "sleep timer"}},
    };
    for (const auto& c : cases) {
        endings.clear();
        hold();
        ASSERT_TRUE(claim) << c.name;
        EXPECT_EQ(delegate->statusIconState(), StatusIconState::keepingAwake) << c.name << ": any claim keeps the Mac awake";
        c.act(*this);
        EXPECT_EQ(endings, std::vector<OpenLidHoldEnding>{c.ending}) << c.name;
        EXPECT_FALSE(holds()->any()) << c.name;
        EXPECT_NE(delegate->statusIconState(), StatusIconState::keepingAwake) << c.name;
        claim.reset();
        Sim::Control::setThermal(Sim::Thermal::nominal);
        Sim::Control::setLid(Sim::LidState::open);
        pump();
        if (delegate->isArmed()) disarm();
    }
}

// The hot turn ends the claims before the core's thermal disarm acts.
TEST_F(OpenLidHoldEnds, HeatEndsTheClaimBeforeTheThermalDisarm) {
    arm();
    hold();
    Sim::Control::setThermal(Sim::Thermal::serious);
    pump();
    EXPECT_FALSE(delegate->isArmed());
    EXPECT_TRUE(loggedBefore("test hold ended (hot)", "thermal safety triggered while armed")) << logText();
}

TEST_F(OpenLidHoldEnds, TheQuitEndsTheClaimFirstEvenForADuplicateInstanceAndTakesNoneAfter) {
    for (const bool duplicate : {true, false}) {
        SCOPED_TRACE(duplicate ? "duplicate instance" : "quit");
        if (!duplicate) {
            start();  // a fresh delegate: the first one's quit began
            delegate->installModuleHub();
            pump();
        }
        endings.clear();
        hold();
        ASSERT_TRUE(claim);
        testProbe(delegate).isDuplicateInstance() = duplicate;
        delegate->applicationWillTerminate();
        testProbe(delegate).isDuplicateInstance() = false;
        EXPECT_EQ(endings, (std::vector<OpenLidHoldEnding>{{Why::quit, ""}}));
        EXPECT_FALSE(holds()->any());
        EXPECT_EQ(holds()->claim("late", {}), nullptr) << "nothing holds the Mac awake once the quit began";
        if (duplicate) {
            EXPECT_TRUE(loggedBefore("test hold ended (quit)", "duplicate-instance exit")) << logText();
        }
        claim.reset();
    }
}

}  // namespace
}  // namespace ArmingTest
