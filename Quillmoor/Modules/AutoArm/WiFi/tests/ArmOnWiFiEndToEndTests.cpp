/*
 * Runs the launched app against the simulated Mac and judges it by its log, the flag and the power
 * phase. Preferences and network are set before the launch, so the app's first reading already
 * sees them; later steps change the network and wait, because the app reacts in its own process.
 */
#include "Quillmoor/Modules/AutoArm/tests/ScheduleWiFiEndToEnd.h"

namespace ScheduleWiFiEndToEndTest {

TEST_F(ScheduleWiFiEndToEnd, JoiningTheChosenNetworkArmsAndLeavingItEnds) {
    ASSERT_TRUE(CoreLocation::setAuthorizationStatus(3));
    ASSERT_TRUE(CoreWLAN::setKnownNetworks({"Home", "Office"}));
    // Starts on the other network, so that the join below is a real change and not the first
    // reading.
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
    // The first such line came from the launch. A line is logged only when the state changes, so a
    // second one shows that the app left the held state.
    ASSERT_TRUE(eventually([&] { return countLogged("arm on wifi: not on the chosen network") == 2; })) << logText();
    ASSERT_TRUE(eventually([] { return !flagSet(); })) << logText();
    // The lid is still closed, so with the flag gone the Mac falls asleep.
    ASSERT_TRUE(eventually([] { return phase() == Sim::PowerPhase::asleep; })) << logText();

    // Woken first, so that the app is running again when it is told to quit.
    ASSERT_EQ(Sim::Control::wake(true), Sim::Control::Result::done);
    quitApp(app);
}

TEST_F(ScheduleWiFiEndToEnd, WiFiMonitoringThatFailsIsLoggedAndTheAppRuns) {
    ASSERT_TRUE(CoreLocation::setAuthorizationStatus(3));
    // Both registrations fail, which leaves the app with no Wi-Fi events.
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

}  // namespace ScheduleWiFiEndToEndTest
