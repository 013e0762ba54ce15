// The simulated hinge: the angle the sensor reports, the lid's closed edge
// following it, timed moves and the modifier-flag state, as programs and
// `quillmoor-sim` see them.

#include "Platform/Sim/tests/SimTestSupport.h"

#include "Platform/Events/EventMonitor.h"
#include "Platform/HID/HIDBlock.h"
#include "Platform/HID/HIDManager.h"
#include "Platform/HID/Hinge.h"
#include "Platform/Sim/Control.h"

using SimTest::SimMacTest;

namespace {

Sim::LidState lid() { return Sim::snapshot()->lid; }

using HingeSim = SimMacTest;

// The closed edge lies between 4 and 5 degrees. It also works the other way: closing the lid
// writes angle 0 and opening it writes openDegrees, so angle and lid state can't disagree.
TEST_F(HingeSim, TheLidsClosedEdgeFollowsTheAngleAndTheAngleFollowsTheLid) {
    EXPECT_EQ(Sim::Hinge::currentAngle(), 110);
    Sim::Hinge::setAngle(4);
    EXPECT_EQ(lid(), Sim::LidState::closed);
    Sim::Hinge::setAngle(5);
    EXPECT_EQ(lid(), Sim::LidState::open);
    Sim::Control::setLid(Sim::LidState::closed);
    EXPECT_EQ(Sim::Hinge::currentAngle(), 0);
    Sim::Control::setLid(Sim::LidState::open);
    EXPECT_EQ(Sim::Hinge::currentAngle(), Sim::Hinge::openDegrees);
    // One degree past the accepted range of 0 to 360; the request is refused rather than clamped
    // or wrapped to 1.
    EXPECT_EQ(Sim::Hinge::setAngle(361), Sim::Control::Result::invalid);
}

// angleAt is computed from the contents and a given time alone, so no simulated machine is needed.
// The move goes from 110 to 0, starts at 1000 and lasts 1000. At 500 it hasn't begun and gives its
// starting angle 110, not c.angle; at 1500 half has passed, giving 55; from 2000 on it stays at 0.
TEST(HingeMove, RunsLinearlyAndRestsAtItsEnd) {
    Sim::HIDBlock::Contents c;
    c.angle = 0;
    c.move = Sim::HIDBlock::Move{110, 0, 1000, 1000};
    EXPECT_EQ(Sim::HIDBlock::angleAt(c, 500), 110);
    EXPECT_EQ(Sim::HIDBlock::angleAt(c, 1500), 55);
    EXPECT_EQ(Sim::HIDBlock::angleAt(c, 5000), 0);
}

TEST_F(HingeSim, ModifierKeysReachTheFlagState) {
    Events::postFlagsChanged(Events::NSEventModifierFlagOption);
    EXPECT_EQ(Events::CGEventSourceFlagsState(Events::kCGEventSourceStateHIDSystemState), Events::NSEventModifierFlagOption);
    EXPECT_EQ(Events::CGEventSourceFlagsState(Events::kCGEventSourceStateCombinedSessionState),
              Events::NSEventModifierFlagOption);
    // Posting replaces the whole flag set, so 0 releases Option instead of adding nothing to it.
    Events::postFlagsChanged(0);
    EXPECT_EQ(Events::CGEventSourceFlagsState(Events::kCGEventSourceStateHIDSystemState), 0u);
}

TEST_F(HingeSim, OnlyTheHingeMatchesAndAnAbsentSensorMatchesNothing) {
    using namespace IOKit;
    auto manager = IOHIDManagerCreate(kCFAllocatorDefault, kIOHIDOptionsTypeNone);
    // The vendor matches and the product doesn't: every key in the dictionary has to match.
    IOHIDManagerSetDeviceMatching(manager, {{kIOHIDVendorIDKey, hingeVendorID}, {kIOHIDProductIDKey, 1}});
    EXPECT_FALSE(IOHIDManagerCopyDevices(manager));
    IOHIDManagerSetDeviceMatching(manager, {{kIOHIDVendorIDKey, hingeVendorID}, {kIOHIDProductIDKey, hingeProductID}});
    auto devices = IOHIDManagerCopyDevices(manager);
    ASSERT_TRUE(devices);
    uint8_t report[8] = {};
    long length = 8;
    // A device that was matched still has to be opened before a report can be read from it.
    EXPECT_EQ(IOHIDDeviceGetReport(devices->front(), kIOHIDReportTypeFeature, 1, report, &length), kIOReturnNotOpen);
    ASSERT_EQ(IOHIDDeviceOpen(devices->front(), kIOHIDOptionsTypeNone), kIOReturnSuccess);
    EXPECT_EQ(IOHIDDeviceGetReport(devices->front(), kIOHIDReportTypeFeature, 1, report, &length), kIOReturnSuccess);
    EXPECT_EQ(length, 8);
    // The angle is little-endian in bytes 1 and 2: 110 arrives as 0x6E, 0x00.
    EXPECT_EQ(report[1] | (report[2] << 8), 110);
    Sim::Hinge::setPresent(false);
    EXPECT_FALSE(IOHIDManagerCopyDevices(manager));
    // The device copied earlier outlives the sensor: reads now say it is gone, yet closing it
    // still succeeds.
    EXPECT_EQ(IOHIDDeviceGetReport(devices->front(), kIOHIDReportTypeFeature, 1, report, &length), kIOReturnNoDevice);
    EXPECT_EQ(IOHIDDeviceClose(devices->front(), kIOHIDOptionsTypeNone), kIOReturnSuccess);
}

// The rows run in order on one machine, so each status shows what the rows before it left: the
// move to 0 is what closes the lid. Status itself uses up none of the three faulty reads. Bad
// arguments exit with 2.
TEST_F(HingeSim, TheCommandLineMovesTheHingeAndShowsIt) {
    SimTest::expectCommands({
        {"lid angle 80", 0, "hinge at 80 degrees"},
        {"status", 0, "hinge            80deg"},
        {"lid fault short-report --times 3", 0, "short-report on the next 3 read(s)"},
        {"status", 0, "sensor fault: short report, next 3 read(s)"},
        {"lid fault clear", 0, "reads well"},
        {"lid move 110 0 --over 0.2", 0, "hinge moved from 110 to 0 degrees"},
        {"status", 0, "lid              closed"},
        {"lid angle 400", 2, "0 to 360"},
        {"lid move 110", 2, "FROM and TO"},
        {"lid fault sideways", 2, "lid fault needs"},
        {"lid sensor absent", 0, "sensor absent"},
        {"status", 0, "no angle sensor"},
        {"fail list", 0, "hid.reopen"},
    });
}

}  // namespace
