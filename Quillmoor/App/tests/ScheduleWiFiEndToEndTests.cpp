// Arm on a Schedule and Arm on a Wi-Fi Network with the real program on a
// temporary simulated Mac: the trigger arms, the Mac stays awake with the
// lid closed, and once the trigger ends the closed Mac sleeps.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/CoreWLAN/CoreWLAN.h"
#include "Platform/Foundation/Calendar.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"

namespace {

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

TEST_F(ScheduleWiFiEndToEnd, AScheduleWindowArmsAndEndsAcrossADaylightSavingChange) {
    // Saturday 7 March 2026, 18:00 in New York; the clocks go forward that night.
    ASSERT_TRUE(Foundation::setSystemTimeZone("America/New_York"));
    ASSERT_TRUE(Foundation::setSystemClock(Time::Date::fromUnix(1772924400)));  // 2026-03-07T23:00:00Z
    auto defaults = Preferences::Defaults::standard();
    Array night;
    night.emplace_back(Array{Value(1320), Value(360)});
    defaults->set("armOnScheduleWindows", Value(night));
    defaults->set("armOnScheduleEnabled", true);

    const pid_t app = launchWithTriggersWatched();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(flagSet());

    // The user sets the clock to 22:00:30 EST: the hours have begun.
    ASSERT_TRUE(Foundation::setSystemClock(Time::Date::fromUnix(1772938830)));  // 2026-03-08T03:00:30Z
    ASSERT_TRUE(eventually([&] { return logged("arm on a schedule: the clock or time zone changed"); })) << logText();
    ASSERT_TRUE(eventually([&] { return logged("arm on a schedule: inside the hours"); })) << logText();
    ASSERT_TRUE(eventually([] { return flagSet(); })) << logText();
    closeLidAndWatchItStayAwake();

    // Two seconds before 06:00 EDT, past the change to summer time: the
    // boundary timer ends the hours and the closed Mac goes to sleep.
    ASSERT_TRUE(Foundation::setSystemClock(Time::Date::fromUnix(1772963998)));  // 2026-03-08T09:59:58Z
    EXPECT_TRUE(flagSet());
    ASSERT_TRUE(eventually([&] { return logged("arm on a schedule: outside the hours"); }, 8s)) << logText();
    ASSERT_TRUE(eventually([] { return !flagSet(); })) << logText();
    ASSERT_TRUE(eventually([] { return phase() == Sim::PowerPhase::asleep; })) << logText();

    ASSERT_EQ(Sim::Control::wake(true), Sim::Control::Result::done);
    quitApp(app);
}

TEST_F(ScheduleWiFiEndToEnd, JoiningTheChosenNetworkArmsAndLeavingItEnds) {
    ASSERT_TRUE(CoreLocation::setAuthorizationStatus(3));
    ASSERT_TRUE(CoreWLAN::setKnownNetworks({"Home", "Office"}));
    ASSERT_TRUE(CoreWLAN::join("Office"));
    auto defaults = Preferences::Defaults::standard();
    defaults->set("armOnWifiNetwork", "Home");
    defaults->set("armOnWifiEnabled", true);

    const pid_t app = launchWithTriggersWatched();
    ASSERT_TRUE(eventually([&] { return logged("arm on wifi: not on the chosen network"); })) << logText();
    EXPECT_FALSE(flagSet());

    ASSERT_TRUE(CoreWLAN::join("Home"));
    ASSERT_TRUE(eventually([&] { return logged("arm on wifi: on the chosen network"); })) << logText();
    ASSERT_TRUE(eventually([] { return flagSet(); })) << logText();
    closeLidAndWatchItStayAwake();

    // Another network is leaving at once (only a drop is bridged).
    ASSERT_TRUE(CoreWLAN::join("Office"));
    ASSERT_TRUE(eventually([&] { return countLogged("arm on wifi: not on the chosen network") == 2; })) << logText();
    ASSERT_TRUE(eventually([] { return !flagSet(); })) << logText();
    ASSERT_TRUE(eventually([] { return phase() == Sim::PowerPhase::asleep; })) << logText();

    ASSERT_EQ(Sim::Control::wake(true), Sim::Control::Result::done);
    quitApp(app);
}

TEST_F(ScheduleWiFiEndToEnd, WiFiMonitoringThatFailsIsLoggedAndTheAppRuns) {
    ASSERT_TRUE(CoreLocation::setAuthorizationStatus(3));
    ASSERT_EQ(Sim::Control::injectFailure("coreWLAN.monitorSSID", -3930), Sim::Control::Result::done);
    ASSERT_EQ(Sim::Control::injectFailure("coreWLAN.monitorLink", -3931), Sim::Control::Result::done);
    ASSERT_TRUE(CoreWLAN::join("Home"));
    auto defaults = Preferences::Defaults::standard();
    defaults->set("armOnWifiNetwork", "Home");
    defaults->set("armOnWifiEnabled", true);

    const pid_t app = launchWithTriggersWatched();
    ASSERT_TRUE(eventually([&] { return logged("arm on wifi: Wi-Fi events unavailable (-3930); the 30 s re-read covers it"); }))
        << logText();
    ASSERT_TRUE(eventually([&] { return logged("arm on wifi: Wi-Fi events unavailable (-3931); the 30 s re-read covers it"); }))
        << logText();
    // The first reading needs no event.
    ASSERT_TRUE(eventually([] { return flagSet(); })) << logText();
    quitApp(app);
}

}  // namespace
