/*
 * Drives the simulated Mac through Control and Tools and checks what the power assertion, power
 * source, display, workspace and process information calls then report. Tests of plain queries
 * read the answer straight after the change. Tests of observers use a ManualQueue, on which
 * nothing runs until drain is called, so the number and order of callbacks can be checked exactly.
 * Most observer tests therefore follow one pattern: register, change the machine, drain, compare.
 */
#include "Platform/Sim/tests/SimTestSupport.h"

#include "Platform/Displays/CGDisplay.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/IOKit/PowerAssertions.h"
#include "Platform/IOKit/PowerSources.h"
#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"
#include "Platform/Workspace/AppActivation.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Platform/Workspace/WorkspaceNotifications.h"

using namespace IOKit;
using namespace Sim;
using SimTest::LinePipe;
using SimTest::ManualQueue;
using SimTest::SimMacTest;

// Creates one assertion through each of the two create calls and checks that both appear under
// this process, in creation order and with the same keys. Releasing one must leave the other
// listed.
TEST_F(SimMacTest, AssertionsAreListedByProcessWithTheKeysScannersRead) {
    IOPMAssertionID idle = 0, transition = 0;
    ASSERT_EQ(IOPMAssertionCreateWithName(kIOPMAssertionTypePreventUserIdleSystemSleep, kIOPMAssertionLevelOn, "Quillmoor: keeping Mac awake", &idle),
              kIOReturnSuccess);
    ASSERT_EQ(IOPMAssertionCreateWithProperties({{"AssertType", "PreventSystemSleep"},
                                                 {"AssertName", "Quillmoor: protecting closed-lid power transitions"},
                                                 {"AssertLevel", 255},
                                                 {"SensorsActive", true}},
                                                &transition),
              kIOReturnSuccess);
    EXPECT_NE(idle, 0u);
    EXPECT_NE(idle, transition);

    std::map<int32_t, CFValue> byPID;
    ASSERT_EQ(IOPMCopyAssertionsByProcess(&byPID), kIOReturnSuccess);
    // The map is keyed by process ID, so two assertions of one process make one entry holding an
    // array of two.
    ASSERT_EQ(byPID.size(), 1u);
    const CFValue& mine = byPID.at(getpid());
    ASSERT_TRUE(mine.is_array());
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0]["AssertType"], "PreventUserIdleSystemSleep");
    EXPECT_EQ(mine[0]["AssertLevel"], 255);
    EXPECT_EQ(mine[0]["AssertName"], "Quillmoor: keeping Mac awake");
    EXPECT_EQ(mine[0]["Process Name"], Sim::processName(getpid()));
    EXPECT_EQ(mine[0]["AssertPID"], getpid());
    EXPECT_EQ(mine[1]["SensorsActive"], true);

    EXPECT_EQ(IOPMAssertionRelease(idle), kIOReturnSuccess);
    // The ID is dead after the first release, so a second one is answered as if the assertion had
    // never existed.
    EXPECT_EQ(IOPMAssertionRelease(idle), kIOReturnNotFound) << "released twice";
    ASSERT_EQ(IOPMCopyAssertionsByProcess(&byPID), kIOReturnSuccess);
    EXPECT_EQ(byPID.at(getpid()).size(), 1u);
}

// Bad properties must give an error and no ID. A valid ID must also be useless to a process that
// does not own the assertion.
TEST_F(SimMacTest, AssertionCallsRejectBadInputAndOtherProcessesAssertions) {
    struct Case {
        const char* name;
        CFDictionary properties;
    };
    const std::vector<Case> bad = {
        {"unknown type", {{"AssertType", "StayUpForever"}, {"AssertName", "x"}}},
        {"no type", {{"AssertName", "x"}}},
        {"no name", {{"AssertType", "PreventSystemSleep"}}},
        {"level out of range", {{"AssertType", "PreventSystemSleep"}, {"AssertName", "x"}, {"AssertLevel", 256}}},
        {"level of the wrong type", {{"AssertType", "PreventSystemSleep"}, {"AssertName", "x"}, {"AssertLevel", "on"}}},
    };
    for (auto& c : bad) {
        SCOPED_TRACE(c.name);
        // Starts at 99 so that the 0 expected below proves the failing call cleared it.
        IOPMAssertionID id = 99;
        EXPECT_EQ(IOPMAssertionCreateWithProperties(c.properties, &id), kIOReturnBadArgument);
        EXPECT_EQ(id, 0u);
    }

    IOPMAssertionID mine = 0;
    ASSERT_EQ(IOPMAssertionCreateWithName("PreventSystemSleep", 255, "mine", &mine), kIOReturnSuccess);
    LinePipe result;
    // The child uses the number of an assertion that exists but belongs to its parent, and gets
    // the same answer as for an unknown ID. It sends the answer through the pipe because the
    // comparison has to be made in the parent, where the test runs.
    pid_t child = spawn([&] {
        result.send(ioReturnName(IOPMAssertionRelease(mine)));
        return 0;
    });
    EXPECT_EQ(result.next(), "kIOReturnNotFound");
    waitChild(child);
    // The refused release must not have removed the parent's assertion.
    EXPECT_EQ(state().assertions.size(), 1u);
}

TEST_F(SimMacTest, PowerSourcesDescribeTheBatteryAndTheProvidingSource) {
    // Takes a new snapshot on each call, since a snapshot already taken would not show later
    // changes to the machine.
    auto battery = [] {
        auto info = IOPSCopyPowerSourcesInfo();
        EXPECT_TRUE(info);
        auto list = IOPSCopyPowerSourcesList(*info);
        EXPECT_TRUE(list && list->size() == 1);
        const CFDictionary* d = IOPSGetPowerSourceDescription(*info, list->at(0));
        EXPECT_NE(d, nullptr);
        // The description is copied before the local snapshot goes away. A null one becomes an
        // empty dictionary, so the test fails on its values instead of dereferencing null.
        return std::make_pair(IOPSGetProvidingPowerSourceType(*info), d ? *d : CFDictionary());
    };
    auto [type, d] = battery();
    EXPECT_EQ(type, "AC Power");
    EXPECT_EQ(d["Type"], "InternalBattery");
    EXPECT_EQ(d["Current Capacity"], 80);
    EXPECT_EQ(d["Max Capacity"], 100);
    EXPECT_EQ(d["Is Charging"], true);

    Control::setAdapter(AdapterState::battery);
    // With no percentage known, the capacity key must be left out rather than given as 0, which a
    // reader would take for an empty battery.
    Control::setBatteryPercent(std::nullopt);
    std::tie(type, d) = battery();
    EXPECT_EQ(type, "Battery Power");
    EXPECT_FALSE(d.contains("Current Capacity")) << "missing telemetry";
    EXPECT_EQ(d["Is Charging"], false);

    Control::setAdapter(AdapterState::unknown);
    std::tie(type, d) = battery();
    // An unknown adapter state yields no source type at all, neither AC nor battery.
    EXPECT_FALSE(type.has_value());

    auto info = IOPSCopyPowerSourcesInfo();
    // The snapshot lists a single source, so 5 names nothing in it and the answer is null.
    EXPECT_EQ(IOPSGetPowerSourceDescription(*info, 5), nullptr);
}

TEST_F(SimMacTest, PowerSourceChangesCallTheRunLoopSource) {
    ManualQueue queue;
    int calls = 0;
    auto source = IOPSNotificationCreateRunLoopSource([](void* context) { ++*static_cast<int*>(context); }, &calls);
    ASSERT_TRUE(source);
    // A change made before the source is on a run loop is lost, not kept for later: the total of 2
    // further down leaves no room for it.
    Control::setBatteryPercent(50);
    queue.drain();
    EXPECT_EQ(calls, 0) << "not yet on a run loop";

    source->addToRunLoop(queue.executor());
    Control::setBatteryPercent(49);
    Control::setAdapter(AdapterState::battery);
    Control::setThermal(Thermal::fair);  // not a power-source change
    queue.drain();
    // One call for 49 percent and one for the adapter. The two changes are not merged although
    // both were waiting when the queue was drained.
    EXPECT_EQ(calls, 2);

    // Destroying the source ends the notifications, so the change to 48 percent adds no call.
    source.reset();
    Control::setBatteryPercent(48);
    queue.drain();
    EXPECT_EQ(calls, 2);
}

TEST_F(SimMacTest, TheOnlineDisplayListFollowsTheLidAndTheCables) {
    // Asks twice, as callers do: a null array with room for 0 gives only the count, then a buffer
    // of that size is filled. The result is cut to the number really written.
    auto online = [] {
        uint32_t count = 0;
        EXPECT_EQ(CG::CGGetOnlineDisplayList(0, nullptr, &count), CG::kCGErrorSuccess);
        std::vector<CG::CGDirectDisplayID> ids(count);
        uint32_t got = 0;
        EXPECT_EQ(CG::CGGetOnlineDisplayList(count, ids.data(), &got), CG::kCGErrorSuccess);
        ids.resize(got);
        return ids;
    };
    EXPECT_EQ(online(), (std::vector<CG::CGDirectDisplayID>{1}));
    EXPECT_EQ(CG::CGDisplayIsBuiltin(1), 1u);
    EXPECT_EQ(CG::CGDisplayVendorNumber(1), 0x610u);

    auto external = Control::addDisplay(Control::DisplayKind::external);
    auto placeholder = Control::addDisplay(Control::DisplayKind::placeholder);
    ASSERT_TRUE(external && placeholder);
    ASSERT_EQ(Control::mirrorDisplay(*external, 1), Control::Result::done);
    // The list keeps the built-in display first and then the order of adding. A mirroring display
    // is still online and still listed.
    EXPECT_EQ(online(), (std::vector<CG::CGDirectDisplayID>{1, *external, *placeholder}));
    EXPECT_EQ(CG::CGDisplayIsBuiltin(*external), 0u);
    EXPECT_EQ(CG::CGDisplayMirrorsDisplay(*external), 1u);
    EXPECT_EQ(CG::CGDisplayVendorNumber(*placeholder), 0x756E6B6Eu);
    EXPECT_EQ(CG::CGDisplayModelNumber(*placeholder), 0x76697274u);

    Control::setLid(LidState::closed);  // kept awake by the external display on AC
    EXPECT_EQ(online(), (std::vector<CG::CGDirectDisplayID>{*external, *placeholder}));
    EXPECT_EQ(CG::CGDisplayMirrorsDisplay(*external), 0u) << "its mirror source is offline";
    EXPECT_EQ(CG::CGDisplayIsBuiltin(1), 0u) << "an offline display has no properties";

    uint32_t one = 0;
    CG::CGDirectDisplayID first = 0;
    // Two displays are online but there is room for one, so the count comes back as 1: it tells
    // how many IDs were written, not how many exist.
    EXPECT_EQ(CG::CGGetOnlineDisplayList(1, &first, &one), CG::kCGErrorSuccess);
    EXPECT_EQ(one, 1u);
    EXPECT_EQ(CG::CGGetOnlineDisplayList(1, &first, nullptr), CG::kCGErrorIllegalArgument);
}

// Three kinds of observers share one queue, so their callbacks must come out in the order of the
// changes, whatever kind each one is.
TEST_F(SimMacTest, DisplayWorkspaceAndThermalObserversRunOnTheirQueue) {
    ManualQueue queue;
    std::vector<std::string> seen;
    CG::ScreenParametersObserver screens(queue.executor(), [&] { seen.push_back("screens"); });
    Workspace::NotificationObserver sleeping(Workspace::NSWorkspaceScreensDidSleepNotification, queue.executor(),
                                             [&](const std::string& name) { seen.push_back(name); });
    Foundation::ThermalStateObserver thermal(queue.executor(), [&] { seen.push_back("thermal " + std::to_string(Foundation::processThermalState())); });

    Control::setThermal(Thermal::serious);
    Control::addDisplay(Control::DisplayKind::external);
    Control::setLid(LidState::closed);  // the built-in panel leaves; the Mac stays awake
    // The same thermal state again is no change and brings no callback. The five steps therefore
    // give four entries: thermal, two screen changes for the added display and the closed lid,
    // then the sleep.
    Control::setThermal(Thermal::serious);
    Control::sleepNow();
    EXPECT_TRUE(seen.empty()) << "nothing runs before the queue does";
    queue.drain();
    std::vector<std::string> expected = {"thermal 2", "screens", "screens", "NSWorkspaceScreensDidSleepNotification"};
    EXPECT_EQ(seen, expected);
}

// Low power mode is kept per power source, so both a settings change and a change of adapter can
// alter the reading. The second half checks that activation is told only when the application was
// not already in front.
TEST_F(SimMacTest, LowPowerModeChangesAndActivationsAreTold) {
    ManualQueue queue;
    std::vector<std::string> seen;
    // The callback carries no value and reads the mode when it runs, so it reports the state at
    // delivery, not at the time of the change.
    Foundation::PowerStateObserver power(queue.executor(), [&] {
        seen.push_back(std::string("low power ") + (Foundation::isLowPowerModeEnabled() ? "on" : "off"));
    });
    AppKit::BecomeActiveObserver active(queue.executor(), [&] { seen.push_back("active"); });

    // Each step is delivered before the next: a reading is told once it differs from the last one told.
    const std::vector<std::function<void()>> steps = {
        [] { Tools::setLowPowerMode(true); },
        [] { Control::setAdapter(AdapterState::battery); },        // both profiles on: no change
        [] { Tools::setPmset(true, "lowpowermode", 0); },          // off on battery
        [] { Control::setAdapter(AdapterState::ac); },             // on again on AC
        [] { Tools::setPmset(false, "lidwake", 0); },              // unrelated
        [] { AppKit::activateIgnoringOtherApps(); },
        [] { Workspace::launch({std::string("com.example.Render"), "Render", std::nullopt, std::nullopt, true}); },
        [] { AppKit::activateIgnoringOtherApps(); },
    };
    // If the third and fourth steps were drained together, the mode would be on again before the
    // callback ran and the "off" would never be seen. Launching another application takes the
    // front position, which is why the last step counts as a new activation.
    for (const auto& step : steps) {
        step();
        queue.drain();
    }
    const std::vector<std::string> expected = {"low power on", "low power off", "low power on", "active", "active"};
    EXPECT_EQ(seen, expected);
}

// Missing parts of a version count as 0, so "15.4" reads as 15.4.0. Text that is not a number and
// a version with four parts are both refused.
TEST_F(SimMacTest, TheOperatingSystemVersionIsTheSimulatedOne) {
    EXPECT_TRUE(Foundation::isOperatingSystemAtLeastVersion({26, 0, 0}));
    ASSERT_EQ(Control::setOSVersion("15.4"), Control::Result::done);
    auto v = Foundation::operatingSystemVersion();
    EXPECT_EQ(v, (Foundation::OperatingSystemVersion{15, 4, 0}));
    EXPECT_FALSE(Foundation::isOperatingSystemAtLeastVersion({26, 0, 0}));
    EXPECT_EQ(Control::setOSVersion("fifteen"), Control::Result::invalid);
    EXPECT_EQ(Control::setOSVersion("15.4.1.2"), Control::Result::invalid);
}
