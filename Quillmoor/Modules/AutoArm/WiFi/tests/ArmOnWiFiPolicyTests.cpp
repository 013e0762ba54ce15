/*
 * Tests the policy as plain calls with hand-picked times, then the watcher and the Wi-Fi and
 * Location layer it stands on against the simulated Mac. The policy tests need no clock or loop,
 * since the time is an argument. The watcher tests need a running loop, because changes reach the
 * callback through the main queue.
 */
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiPolicy.h"

#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/CoreWLAN/CoreWLAN.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Sim/Control.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AutoArm/WiFi/WiFiNetworkWatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

using Idle = ArmOnWiFiPolicy::Idle;
using Reading = ArmOnWiFiPolicy::Reading;

// A reading with the module on, access granted and the grace allowed unless told otherwise, so
// that a case names just what it is about.
Reading on(std::optional<std::string> chosen, std::optional<std::string> current, bool grace = true) {
    return {true, true, std::move(chosen), std::move(current), grace};
}

// A policy that took its hold at time 0 and has no drop running, the starting point for tests of a
// lost network.
ArmOnWiFiPolicy holdingFor(const std::string& name) {
    ArmOnWiFiPolicy p;
    p.evaluate(on(name, name), 0);
    return p;
}

// One reading on a fresh policy or on one that holds Home, checking the answer together with the
// fields it leaves behind.
TEST(ArmOnWiFiPolicy, OneReading) {
    struct Case {
        const char* name;
        bool holdingHome;
        Reading reading;
        bool holds;
        std::optional<Idle> idle;
        std::optional<std::string> holdingFor;
    };
    // The cases also fix the order of the reasons: a module that is off wins over a hold, and
    // missing access wins over a matching name. A missing network is bridged only for the name
    // already held, so choosing Office while Home is held ends the hold, and so does a drop with
    // the grace not allowed.
    const std::vector<Case> cases = {
        {"on the chosen network", false, on("Home", "Home"), true, std::nullopt, "Home"},
        {"another network", false, on("Home", "Office"), false, Idle::offNetwork, std::nullopt},
        {"letter case differs", false, on("Home", "home"), false, Idle::offNetwork, std::nullopt},
        {"canonically equivalent spellings match", false, on("Caf\u00e9", "Cafe\u0301"), true, std::nullopt, "Caf\u00e9"},
        {"a trailing space must match too", false, on("Home ", "Home"), false, Idle::offNetwork, std::nullopt},
        {"a trailing space is kept", false, on("Home ", "Home "), true, std::nullopt, "Home "},
        {"a chosen name of spaces is no choice", false, on("   ", "   "), false, Idle::notChosen, std::nullopt},
        {"no chosen name", false, on(std::nullopt, "Home"), false, Idle::notChosen, std::nullopt},
        {"no location access", false, {true, false, "Home", "Home", true}, false, Idle::noAccess, std::nullopt},
        {"module off wins over holding", true, {false, true, "Home", std::nullopt, true}, false, Idle::moduleOff,
         std::nullopt},
        {"no network without grace ends at once", true, on("Home", std::nullopt, false), false, Idle::offNetwork,
         std::nullopt},
        {"a blank current name is no network", true, on("Home", " \n"), true, std::nullopt, "Home"},
        {"the chosen name changed while holding", true, on("Office", std::nullopt), false, Idle::offNetwork,
         std::nullopt},
        {"on the newly chosen network", true, on("Office", "Office"), true, std::nullopt, "Office"},
        {"a drop without holding first", false, on("Home", std::nullopt), false, Idle::offNetwork, std::nullopt},
    };
    for (const auto& c : cases) {
        auto policy = c.holdingHome ? holdingFor("Home") : ArmOnWiFiPolicy();
        // Read at 10, well inside a minute of the hold taken at 0. A drop first seen here starts
        // its grace at 10, so these cases don't reach its end.
        EXPECT_EQ(policy.evaluate(c.reading, 10), c.holds) << c.name;
        EXPECT_EQ(policy.holds, c.holds) << c.name;
        EXPECT_EQ(policy.idle, c.idle) << c.name;
        EXPECT_EQ(policy.holdingFor, c.holdingFor) << c.name;
    }
}

// The grace counts from the first reading without a network, here 100, not from the last one with
// it. At 159.9 the hold is still kept; at 160 exactly 60 s have passed and it ends, so the limit
// itself is already outside.
TEST(ArmOnWiFiPolicy, AGraceOfOneMinuteBridgesADrop) {
    auto policy = holdingFor("Home");
    EXPECT_TRUE(policy.evaluate(on("Home", std::nullopt), 100));
    EXPECT_EQ(policy.missingSince, 100.0);
    EXPECT_TRUE(policy.evaluate(on("Home", std::nullopt), 159.9));
    // During the grace the condition counts as held, so no reason is given.
    EXPECT_FALSE(policy.idle);
    EXPECT_FALSE(policy.evaluate(on("Home", std::nullopt), 160));
    EXPECT_EQ(policy.idle, Idle::offNetwork);

    // The network back in the grace clears it; a later drop starts afresh.
    policy = holdingFor("Home");
    policy.evaluate(on("Home", std::nullopt), 100);
    EXPECT_TRUE(policy.evaluate(on("Home", "Home"), 130));
    EXPECT_FALSE(policy.missingSince);
    // The second drop starts at 150, so the reading at 200 is 50 s into it and still holds, and
    // 210 ends it. Had the first start of 100 been kept, 200 would have failed.
    EXPECT_TRUE(policy.evaluate(on("Home", std::nullopt), 150));
    EXPECT_TRUE(policy.evaluate(on("Home", std::nullopt), 200));
    EXPECT_FALSE(policy.evaluate(on("Home", std::nullopt), 210));
}

// Each reason must survive the trip to its text and back, which also shows that no two share a
// text.
TEST(ArmOnWiFiPolicy, IdleRawValues) {
    for (auto idle : {Idle::moduleOff, Idle::noAccess, Idle::notChosen, Idle::offNetwork, Idle::asleep})
        EXPECT_EQ(ArmOnWiFiPolicy::idleFromRaw(ArmOnWiFiPolicy::rawValue(idle)), idle);
    EXPECT_EQ(ArmOnWiFiPolicy::rawValue(Idle::noAccess), "no Location Services access");
    // The texts are not the enumerator names, so the bare name is not recognised.
    EXPECT_FALSE(ArmOnWiFiPolicy::idleFromRaw("asleep"));
}

class WiFiWatcher : public ::testing::Test {
protected:
    TempHome home;
    Dispatch::TestLoop loop;
};

// Follows a change from the join to the callback and then checks that nothing arrives after
// stop().
TEST_F(WiFiWatcher, AJoinReachesTheCallbackOnTheMainThread) {
    auto watcher = WiFiNetworkWatcher::make();
    std::vector<std::string> lines;
    watcher->log = [&](const std::string& line) { lines.push_back(line); };
    int calls = 0;
    bool onMain = false;
    watcher->start([&] {
        ++calls;
        onMain = Dispatch::isMainThread();
    });
    ASSERT_TRUE(CoreWLAN::join("Home"));
    // Waits for at least one call and not for an exact number, as a join can raise both a name and
    // a link event.
    EXPECT_TRUE(loop.runUntil([&] { return calls > 0; }));
    EXPECT_TRUE(onMain);
    // No line means that both registrations succeeded.
    EXPECT_TRUE(lines.empty());

    watcher->stop();
    const int before = calls;
    ASSERT_TRUE(CoreWLAN::join(std::nullopt));
    // The condition is never true, so the loop runs for the full 0.2 s and a late call would have
    // time to show up.
    loop.runUntil([] { return false; }, 0.2);
    EXPECT_EQ(calls, before);
}

// The lines come in the order start() registers: the name event first, then the link event, each
// with the code injected for it.
TEST_F(WiFiWatcher, FailedRegistrationsAreLoggedEachWithItsCode) {
    ASSERT_EQ(Sim::Control::injectFailure("coreWLAN.monitorSSID", -3930), Sim::Control::Result::done);
    ASSERT_EQ(Sim::Control::injectFailure("coreWLAN.monitorLink", 16), Sim::Control::Result::done);
    auto watcher = WiFiNetworkWatcher::make();
    std::vector<std::string> lines;
    watcher->log = [&](const std::string& line) { lines.push_back(line); };
    watcher->start([] {});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "arm on wifi: Wi-Fi events unavailable (-3930); the 30 s re-read covers it",
                         "arm on wifi: Wi-Fi events unavailable (16); the 30 s re-read covers it",
                     }));
    watcher->stop();
}

// With the name event refused, the join still has to reach the callback through the link event.
TEST_F(WiFiWatcher, OneFailedRegistrationKeepsTheOther) {
    ASSERT_EQ(Sim::Control::injectFailure("coreWLAN.monitorSSID", -3930), Sim::Control::Result::done);
    auto watcher = WiFiNetworkWatcher::make();
    std::vector<std::string> lines;
    watcher->log = [&](const std::string& line) { lines.push_back(line); };
    std::atomic<int> calls = 0;
    watcher->start([&] { ++calls; });
    EXPECT_EQ(lines.size(), 1u);
    ASSERT_TRUE(CoreWLAN::join("Home"));
    EXPECT_TRUE(loop.runUntil([&] { return calls > 0; }));
    watcher->stop();
}

// Pins down what the runtime and the menu rely on. Without access the current name is missing
// while the known networks can still be read.
TEST(CoreWLANStandIn, TheNetworkNameNeedsLocationAccess) {
    TempHome home;
    ASSERT_TRUE(CoreWLAN::setKnownNetworks({"Home", std::nullopt, ""}));
    ASSERT_TRUE(CoreWLAN::join("Home"));
    auto interface = CoreWLAN::CWWiFiClient::shared().interface();
    ASSERT_TRUE(interface);
    EXPECT_FALSE(interface->ssid());
    // The nameless and the empty entry are kept in the list, so the menu code has to filter blanks
    // itself.
    ASSERT_EQ(interface->configuration()->networkProfiles.size(), 3u);
    EXPECT_FALSE(interface->configuration()->networkProfiles[1].ssid);

    ASSERT_TRUE(CoreLocation::setAuthorizationStatus(3));
    EXPECT_EQ(CoreWLAN::CWWiFiClient::shared().interface()->ssid(), std::optional<std::string>("Home"));
    // With the power off there is still an interface, only without a name; with the interface
    // removed there is none, which is why the live functions test it before use.
    ASSERT_TRUE(CoreWLAN::setPower(false));
    EXPECT_FALSE(CoreWLAN::CWWiFiClient::shared().interface()->ssid());
    ASSERT_TRUE(CoreWLAN::setInterfacePresent(false));
    EXPECT_FALSE(CoreWLAN::CWWiFiClient::shared().interface());
}

}  // namespace
