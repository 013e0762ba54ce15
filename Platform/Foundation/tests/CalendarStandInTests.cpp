// The calendar, Wi-Fi and Location Services of the simulated Mac, as the
// programs and quillmoor-sim see them.

#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/CoreWLAN/CoreWLAN.h"
#include "Platform/Foundation/Calendar.h"
#include "Platform/Sim/Clocks.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/tests/SimTestSupport.h"

#include <atomic>
#include <cstdio>
#include <thread>

using SimTest::SimMacTest;

namespace {

std::pair<int, std::string> sim(const std::string& args) { return SimTest::runSim(args); }

// Polls for about two seconds (400 rounds of 5 ms), delivering pending events on the calling
// thread before each check. A condition that needs a mutex must take it itself, and the caller
// must not hold it here, because the observers' callbacks lock it too.
bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 400; ++i) {
        Sim::deliverPendingEvents();
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

}  // namespace

TEST_F(SimMacTest, SettingTheClockMovesWallTimeOnlyAndPostsTheChange) {
    std::vector<std::string> names;
    std::mutex m;
    Foundation::SystemClockObserver observer({}, [&](const std::string& name) {
        std::lock_guard lock(m);
        names.push_back(name);
    });
    const auto before = Sim::currentClocks();
    ASSERT_TRUE(Foundation::jumpSystemClock(3600));
    const auto after = Sim::currentClocks();
    EXPECT_NEAR(after->wallUnixSeconds - before->wallUnixSeconds, 3600, 5);
    // The limit is 5 s in nanoseconds. If the jump had moved the continuous clock too, the
    // difference would be at least 3600 s.
    EXPECT_LT(after->continuousNs - before->continuousNs, 5'000'000'000);
    ASSERT_TRUE(Foundation::setSystemTimeZone("Europe/Berlin"));
    // A refused zone must post nothing: the list compared below has one entry for the jump and one
    // for Berlin.
    EXPECT_FALSE(Foundation::setSystemTimeZone("Atlantis/Capital"));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(m);
        return names.size() == 2;
    }));
    EXPECT_EQ(names, (std::vector<std::string>{Foundation::NSSystemClockDidChangeNotification,
                                               Foundation::NSSystemTimeZoneDidChangeNotification}));
    EXPECT_EQ(Foundation::currentCalendar(), Foundation::Calendar("Europe/Berlin", "en_US"));

    // A lost notification: the change is made, nobody hears of it.
    ASSERT_EQ(Sim::Control::injectFailure("calendar.notify", std::nullopt, 1), Sim::Control::Result::done);
    ASSERT_TRUE(Foundation::setSystemClock(Time::Date::fromUnix(1772924400)));
    EXPECT_NEAR(Foundation::systemClockNow().unixSeconds(), 1772924400, 5);
    // A notification that never comes cannot be waited for, so the test pauses, delivers once
    // whatever is pending and then checks that the count is still two. The delivery comes before
    // the lock, since the observer's callback takes the same mutex.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Sim::deliverPendingEvents();
    std::lock_guard lock(m);
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(SimMacTest, LocationServicesPromptOnlyWhileUndecided) {
    std::atomic<int> changes = 0;
    CoreLocation::AuthorizationObserver observer({}, [&] { ++changes; });
    EXPECT_EQ(CoreLocation::authorizationStatus(), CoreLocation::CLAuthorizationStatus::notDetermined);
    CoreLocation::requestWhenInUseAuthorization();
    EXPECT_TRUE(CoreLocation::promptShowing());
    ASSERT_TRUE(CoreLocation::setAuthorizationStatus(3));
    EXPECT_FALSE(CoreLocation::promptShowing());
    EXPECT_EQ(CoreLocation::authorizationStatus(), CoreLocation::CLAuthorizationStatus::authorized);
    // With the status decided, a second request leaves the prompt hidden.
    CoreLocation::requestWhenInUseAuthorization();
    EXPECT_FALSE(CoreLocation::promptShowing());
    EXPECT_FALSE(CoreLocation::setAuthorizationStatus(5));
    // Only the accepted status 3 counts as a change; neither the two requests nor the refused 5
    // may add one.
    EXPECT_TRUE(waitFor([&] { return changes == 1; }));
}

TEST_F(SimMacTest, TheCommandLineDrivesCalendarWiFiAndLocation) {
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    // The rows run in order against one simulated Mac, so the status rows read what earlier rows
    // set, and a refused command (exit status 2) must leave that state alone. In the profiles row
    // '-' stands for the entry that status prints as (no ssid).
    const std::vector<Case> cases = {
        {"clock jump 90", 0, "clock moved by 90 s"},
        {"clock jump soon", 2, "clock jump needs seconds"},
        {"clock set 2026-03-08T09:59:00Z", 0, "clock set to 2026-03-08T09:59:00Z"},
        {"clock set tomorrow", 2, "a UTC time such as"},
        {"timezone America/New_York", 0, "time zone America/New_York"},
        {"timezone Mars/Base", 2, "unknown time zone 'Mars/Base'"},
        {"locale en_GB", 0, "locale en_GB"},
        {"wifi profiles Home '' - Office", 0, "4 known network(s)"},
        {"wifi join Home", 0, "joined Home"},
        {"wifi dance", 2, "wifi needs on, off"},
        {"location 3", 0, "location services 3"},
        {"location 7", 2, "location needs 0, 1, 2, 3 or 4"},
        {"status", 0, "time zone America/New_York, locale en_GB, clock set"},
        {"status", 0, "en0 on, joined \"Home\", known [\"Home\", \"\", (no ssid), \"Office\"]"},
        {"status", 0, "3 (authorized)"},
        {"wifi interface absent", 0, "wi-fi interface absent"},
        {"status", 0, "no interface"},
        {"fail list", 0, "coreWLAN.monitorLink"},
    };
    for (const auto& c : cases) {
        const auto [status, output] = sim(c.args);
        EXPECT_EQ(status, c.status) << c.args << ": " << output;
        // A row names only a fragment of the output, which lets several status rows each check a
        // different part of the same report.
        EXPECT_NE(output.find(c.says), std::string::npos) << c.args << ": " << output;
    }
    // This is 2026-03-08T09:59:00Z in Unix seconds: the set replaced the earlier jump of 90 s, and
    // the time zone row did not move the instant. The 10 s cover the commands run since.
    EXPECT_NEAR(Foundation::systemClockNow().unixSeconds(), 1772963940, 10);
}

TEST_F(SimMacTest, TheJoinedNetworkIsForgottenAtARestart) {
    // macOS withholds the network name from programs without location authorization, so it is
    // granted first; the missing ssid below then comes from the restart.
    ASSERT_TRUE(CoreLocation::setAuthorizationStatus(3));
    ASSERT_TRUE(CoreWLAN::setKnownNetworks({"Home"}));
    ASSERT_TRUE(CoreWLAN::join("Home"));
    ASSERT_EQ(Sim::Control::reboot(), Sim::Control::Result::done);
    auto interface = CoreWLAN::CWWiFiClient::shared().interface();
    ASSERT_TRUE(interface);
    EXPECT_FALSE(interface->ssid());
    // The known network outlives the restart; only the association is lost.
    EXPECT_EQ(interface->configuration()->networkProfiles.size(), 1u);
}
