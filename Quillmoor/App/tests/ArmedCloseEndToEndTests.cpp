// An armed close with the real program on a temporary simulated Mac: what
// the displays do when the lid closes and opens again.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Sim/Control.h"

namespace {

using Sim::Control::Result;

class ArmedCloseEndToEnd : public RealAppTest {
protected:
    static bool displaysAsleep() {
        auto s = Sim::snapshot();
        return s && s->displaysAsleep;
    }
    Descendants descendants_;
};

TEST_F(ArmedCloseEndToEnd, OpeningTheLidLightsTheDisplayTheArmedCloseDarkened) {
    launchAndWait();
    armByLink();
    closeLidAndStayAwake();
    ASSERT_TRUE(eventually([] { return displaysAsleep(); })) << logText();
    EXPECT_TRUE(eventually([] { return logged("pmset displaysleepnow completed"); })) << logText();

    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Result::done);
    EXPECT_TRUE(eventually([] { return !displaysAsleep(); })) << logText();
    EXPECT_TRUE(awake());
}

}  // namespace
