#pragma once
// The automatic arming modules with the real program on a temporary
// simulated Mac: each trigger arms the Mac, which then stays awake with the
// lid closed, and sleeps once the trigger ends.

#include "Quillmoor/App/tests/RealAppTest.h"
#include "Platform/DiskArbitration/VolumeTable.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"
#include "Platform/Workspace/RunningApplications.h"

namespace AutoArmEndToEndTest {

using Preferences::Value;

class AutoArmEndToEnd : public RealAppTest {
protected:
    // Armed by the trigger, then the lid closes and the Mac stays up.
    void expectArmedThroughAClosedLid() {
        ASSERT_TRUE(eventually([] { return flagSet(); })) << logText();
        closeLidAndStayAwake();
    }
    void expectSleepAfterTheTriggerEnds() {
        EXPECT_TRUE(eventually([] { return !flagSet(); })) << logText();
        EXPECT_TRUE(eventually([] { return asleep(); })) << logText();
    }
};

}  // namespace AutoArmEndToEndTest
