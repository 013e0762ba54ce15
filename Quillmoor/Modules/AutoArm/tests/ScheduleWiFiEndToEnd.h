#pragma once
// Arm on a Schedule and Arm on a Wi-Fi Network with the real program on a
// temporary simulated Mac: the trigger arms, the Mac stays awake with the
// lid closed, and once the trigger ends the closed Mac sleeps.

#include "Quillmoor/App/tests/RealAppTest.h"
#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/CoreWLAN/CoreWLAN.h"
#include "Platform/Foundation/Calendar.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"

namespace ScheduleWiFiEndToEndTest {

using namespace std::chrono_literals;
using Preferences::Array;
using Preferences::Value;

class ScheduleWiFiEndToEnd : public RealAppTest {
protected:
    static Sim::PowerPhase phase() {
        auto s = Sim::snapshot();
        return s ? s->phase : Sim::PowerPhase::awake;
    }

    // Closed and held awake by the trigger's session.
    void closeLidAndWatchItStayAwake() {
        ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(phase(), Sim::PowerPhase::awake);
        EXPECT_TRUE(flagSet());
    }
};

}  // namespace ScheduleWiFiEndToEndTest
