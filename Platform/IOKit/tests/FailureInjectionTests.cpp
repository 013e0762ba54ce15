// Every failure point makes its stand-in fail the way the callers expect.

#include "Platform/Sim/tests/SimTestSupport.h"

#include "Platform/Displays/CGDisplay.h"
#include "Platform/IOKit/IOKit.h"
#include "Platform/IOKit/PowerAssertions.h"
#include "Platform/IOKit/PowerSources.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sysctl/Sysctl.h"
#include "Platform/Tools/Tools.h"

#include <set>

using namespace IOKit;
using namespace Sim;
using SimTest::SimMacTest;

namespace {

// Opens the root domain with user client type 0. A refused open yields 0, whatever the call left
// in c, so callers have a single value to test for "no connection".
io_connect_t openRoot() {
    io_service_t root = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching(kIOPMRootDomainClass));
    io_connect_t c = 0;
    if (IOServiceOpen(root, mach_task_self(), 0, &c) != kIOReturnSuccess) c = 0;
    return c;
}

// Sends the flag as a single scalar input with no outputs: 1 turns lid sleep off, 0 allows it
// again. The raw result comes back so that a case can compare it with its expected code.
IOReturn flag(io_connect_t c, uint64_t v) { return IOConnectCallScalarMethod(c, kPMSetClamshellSleepState, &v, 1, nullptr, nullptr); }

void ignore(void*, io_service_t, natural_t, void*) {}

// One failure point with the result its call must give while the failure is injected. Where a case
// needs earlier steps, it returns -1 if one of those goes wrong. That value is neither 0 nor an
// expected code, so a broken setup cannot pass for the injected failure.
struct FailureCase {
    const char* point;
    int32_t code;
    // Makes the call once; returns the result code it gave (0 for success,
    // 1 for "nothing returned" when the call has no code).
    std::function<int32_t()> call;
};

}  // namespace

// Each case makes its call twice after a failure is injected for one use. The first call must give
// the listed code and the second must give 0, which shows both that the point is wired to this
// call and that the failure is used up by it.
TEST_F(SimMacTest, EveryFailurePointFailsItsCallAndOnlyItsCall) {
    const std::vector<FailureCase> cases = {
        {"rootDomain.lookup", 1,
         [] { return IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching(kIOPMRootDomainClass)) ? 0 : 1; }},
        {"rootDomain.open", kIOReturnNotPrivileged, [] {
             io_service_t root = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching(kIOPMRootDomainClass));
             io_connect_t c = 0;
             return IOServiceOpen(root, mach_task_self(), 0, &c);
         }},
        {"lidSleep.set", kIOReturnNotPrivileged, [] { return flag(openRoot(), 1); }},
        {"lidSleep.clear", kIOReturnNotPrivileged, [] { return flag(openRoot(), 0); }},
        {"assertion.create", kIOReturnNoMemory, [] {
             IOPMAssertionID id = 0;
             return IOPMAssertionCreateWithName("PreventUserIdleSystemSleep", 255, "x", &id);
         }},
        {"assertion.release", kIOReturnNotFound, [] {
             IOPMAssertionID id = 0;
             // The create is not the injected point, so it must work in both passes. The release
             // then gets a valid ID, and kIOReturnNotFound can come only from the injection.
             if (IOPMAssertionCreateWithName("PreventUserIdleSystemSleep", 255, "x", &id) != kIOReturnSuccess) return -1;
             return IOPMAssertionRelease(id);
         }},
        {"assertion.list", kIOReturnError, [] {
             std::map<int32_t, CFValue> byPID;
             return IOPMCopyAssertionsByProcess(&byPID);
         }},
        {"systemPower.register", 1, [] {
             IONotificationPortRef port = nullptr;
             io_object_t notifier = 0;
             io_connect_t root = IORegisterForSystemPower(nullptr, &port, ignore, &notifier);
             // No root connection is the failure this point stands for, so there is nothing to
             // tear down. In the second pass the registration works, and the whole teardown has to
             // work too before the case counts as a success.
             if (!root) return 1;
             const bool deregistered = IODeregisterForSystemPower(&notifier) == kIOReturnSuccess;
             const bool closed = IOServiceClose(root) == kIOReturnSuccess;
             IONotificationPortDestroy(port);
             return deregistered && closed ? 0 : -1;
         }},
        {"notificationPort.create", 1, [] {
             IONotificationPortRef port = IONotificationPortCreate(kIOMainPortDefault);
             IONotificationPortDestroy(port);
             // Only whether the port was null matters here, and the comparison does not touch the
             // destroyed object.
             return port ? 0 : 1;
         }},
        {"interest.register", kIOReturnNoResources, [] {
             IONotificationPortRef port = IONotificationPortCreate(kIOMainPortDefault);
             io_service_t root = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching(kIOPMRootDomainClass));
             io_object_t n = 0;
             IOReturn rc = IOServiceAddInterestNotification(port, root, kIOGeneralInterest, ignore, nullptr, &n);
             // On a refused registration n keeps its 0 and there is nothing to release. In the
             // second pass the notification is released before its port is destroyed.
             if (n) { EXPECT_EQ(IOObjectRelease(n), kIOReturnSuccess); }
             IONotificationPortDestroy(port);
             return rc;
         }},
        {"powerSources.info", 1, [] { return IOPSCopyPowerSourcesInfo() ? 0 : 1; }},
        {"powerSources.notification", 1, [] {
             return IOPSNotificationCreateRunLoopSource([](void*) {}, nullptr) ? 0 : 1;
         }},
        {"displays.list", CG::kCGErrorFailure, [] {
             // The count starts at 7 so that a failing call must be seen to write 0. If the call
             // failed and left the 7 in place, the case would return -1 instead of the error and
             // the test would fail.
             uint32_t count = 7;
             CG::CGError rc = CG::CGGetOnlineDisplayList(0, nullptr, &count);
             return rc == CG::kCGErrorSuccess || count == 0 ? rc : -1;
         }},
        {"smc.lookup", 1, [] { return IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("AppleSMC")) ? 0 : 1; }},
        {"smc.open", kIOReturnNotPrivileged, [] {
             io_service_t smc = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("AppleSMC"));
             io_connect_t c = 0;
             IOReturn rc = IOServiceOpen(smc, mach_task_self(), 0, &c);
             // Only the second pass gets a connection, and it is closed here so that the case
             // leaves none behind.
             if (c) { EXPECT_EQ(IOServiceClose(c), kIOReturnSuccess); }
             return rc;
         }},
        {"smc.call", kIOReturnError, [] {
             io_service_t smc = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("AppleSMC"));
             io_connect_t c = 0;
             // The failure under test belongs to the struct call, so opening has to succeed in
             // both passes. Otherwise -1 marks the case as broken.
             if (IOServiceOpen(smc, mach_task_self(), 0, &c) != kIOReturnSuccess) return -1;
             uint8_t in[80] = {}, out[80] = {};
             in[42] = 9;  // key info
             // Goes in as the capacity of the output buffer, 80 bytes, and may be rewritten by the
             // call.
             size_t size = sizeof out;
             IOReturn rc = IOConnectCallStructMethod(c, 2, in, sizeof in, out, &size);
             EXPECT_EQ(IOServiceClose(c), kIOReturnSuccess);
             return rc;
         }},
        {"magSafe.match", 1, [] {
             // The port is present in both passes, so a lookup that finds nothing in the first
             // comes from the injected failure and not from a Mac without the port.
             Control::setMagSafe3Port(true);
             CFDictionary match{{"IOProviderClass", "IOService"}, {"IOPropertyMatch", {{"PortTypeDescription", "MagSafe 3"}}}};
             io_service_t port = IOServiceGetMatchingService(kIOMainPortDefault, match);
             if (!port) return 1;
             EXPECT_EQ(IOObjectRelease(port), kIOReturnSuccess);
             return 0;
         }},
        {"pm.schedule", kIOReturnError, [] { return IOPMSchedulePowerEvent(1'900'000'000, "com.test.wake", "wake"); }},
        {"sysctl.waketime", 1, [] {
             Sysctl::TimeValue tv;
             size_t size = sizeof tv;
             // The call reports failure only as a non-zero return, so any such value is mapped to
             // 1.
             return Sysctl::sysctlbyname("kern.waketime", &tv, &size) == 0 ? 0 : 1;
         }},
    };

    std::set<std::string> covered;
    for (auto& c : cases) {
        SCOPED_TRACE(c.point);
        covered.insert(c.point);
        // No code is passed, so the point answers with its own default, which is what the table
        // lists. The 1 limits the failure to one call.
        ASSERT_EQ(Control::injectFailure(c.point, std::nullopt, 1), Control::Result::done);
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(c.call(), 0) << "a failure injected once fails once";
    }
    // Goes through the registered points rather than the table, so a point added without a case
    // fails here by name.
    for (auto& p : Control::failurePoints()) EXPECT_TRUE(covered.count(p.name)) << p.name << " has no case";

    // A code of the caller's choice.
    Control::injectFailure("lidSleep.set", kIOReturnNotPermitted);
    io_connect_t c = openRoot();
    EXPECT_EQ(flag(c, 1), kIOReturnNotPermitted);
    EXPECT_EQ(flag(c, 1), kIOReturnNotPermitted) << "without a count it fails every call";
    // A refused set must leave the machine as it was, not merely return an error.
    EXPECT_FALSE(state().lidSleepDisabled);
}

// The failure covers two clears. The set passes because it belongs to another point, the next two
// clears are refused, and the third goes through, so four trace entries are expected in that
// order.
TEST_F(SimMacTest, RefusedCallsAreTracedWithTheirCode) {
    Control::injectFailure("lidSleep.clear", std::nullopt, 2);
    io_connect_t c = openRoot();
    ASSERT_EQ(flag(c, 1), kIOReturnSuccess);
    EXPECT_EQ(flag(c, 0), kIOReturnNotPrivileged);
    EXPECT_EQ(flag(c, 0), kIOReturnNotPrivileged);
    EXPECT_EQ(flag(c, 0), kIOReturnSuccess);
    std::vector<std::string> results;
    // Keeps the detail from "input" onwards, so the comparison rests on the value sent and the
    // result. A detail without that word would make substr throw and fail the test.
    for (auto& e : readTrace())
        if (e.call == "IOConnectCallScalarMethod") results.push_back(e.detail.substr(e.detail.find("input")) + " " + e.result);
    std::vector<std::string> expected = {"input 1 kIOReturnSuccess", "input 0 kIOReturnNotPrivileged", "input 0 kIOReturnNotPrivileged",
                                         "input 0 kIOReturnSuccess"};
    EXPECT_EQ(results, expected);
}
