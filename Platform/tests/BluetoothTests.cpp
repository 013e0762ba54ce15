/*
 * Opens the simulated framework by path, looks up its two power functions by name and calls them
 * through plain pointers, while the simulated machine is changed from the other side through
 * setters and injected failures. Each power check therefore compares what the pointers report with
 * what controller() holds. The last two tests leave the pointers and follow the Bluetooth
 * permission prompt and unlocking a locked screen by Touch ID.
 */
#include "Platform/Bluetooth/Bluetooth.h"

#include "Platform/Session/LoginWindow.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Tools/Tools.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

struct Power {
    IOBluetooth::GetControllerPowerStateFn get = nullptr;
    IOBluetooth::SetControllerPowerStateFn set = nullptr;
};

// Both pointers stay null when the framework does not open, so callers test them before calling.
// Every call opens the framework again, which is what lets a test spend an injected failure on one
// load() and succeed on the next.
Power load() {
    Power p;
    auto handle = IOBluetooth::open(IOBluetooth::frameworkPath, IOBluetooth::bindNow);
    if (!handle) return p;
    p.get = reinterpret_cast<IOBluetooth::GetControllerPowerStateFn>(IOBluetooth::symbol(handle, "IOBluetoothPreferenceGetControllerPowerState"));
    p.set = reinterpret_cast<IOBluetooth::SetControllerPowerStateFn>(IOBluetooth::symbol(handle, "IOBluetoothPreferenceSetControllerPowerState"));
    return p;
}

// gtest builds a new fixture object for each TEST_F, so every test starts with a TempHome of its
// own.
class BluetoothStandIn : public ::testing::Test {
protected:
    TempHome home;
};

TEST_F(BluetoothStandIn, APowerChangeShowsOnlyAfterTheControllerSwitched) {
    ASSERT_TRUE(IOBluetooth::setChangeDelay(0.05));
    auto p = load();
    ASSERT_TRUE(p.get && p.set);
    EXPECT_EQ(p.get(), 1);
    p.set(0);
    EXPECT_EQ(p.get(), 1) << "still switching";
    // Compares with the target state, off; the EXPECT_FALSE checks further down ask whether any
    // switch is still pending.
    EXPECT_EQ(IOBluetooth::controller().switchingTo, false);
    // 60 ms outlasts the 0.05 s change delay by 10 ms, so the switch is due by the next read.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(p.get(), 0);
    EXPECT_FALSE(IOBluetooth::controller().switchingTo);

    // The user switches it on in Control Center: at once.
    ASSERT_TRUE(IOBluetooth::setPower(true));
    EXPECT_EQ(p.get(), 1);
    // Asking for what it already is changes nothing.
    p.set(1);
    EXPECT_FALSE(IOBluetooth::controller().switchingTo);
}

TEST_F(BluetoothStandIn, FailurePointsAndAMacWithoutTheFramework) {
    EXPECT_EQ(IOBluetooth::open("/System/Library/Frameworks/Other.framework/Other", IOBluetooth::bindNow), nullptr);

    ASSERT_EQ(Sim::Control::injectFailure("bluetooth.load", std::nullopt, 1), Sim::Control::Result::done);
    EXPECT_FALSE(load().get);
    EXPECT_TRUE(load().get) << "only the next open fails";

    // The framework opens this time, yet one injected failure takes away both functions, so it is
    // not used up by the first lookup.
    ASSERT_EQ(Sim::Control::injectFailure("bluetooth.symbols", std::nullopt, 1), Sim::Control::Result::done);
    auto missing = load();
    EXPECT_FALSE(missing.get);
    EXPECT_FALSE(missing.set);

    // Without a delay, a get() that still reads 1 can only mean the change was dropped; with one,
    // it could just be pending.
    ASSERT_TRUE(IOBluetooth::setChangeDelay(0));
    ASSERT_EQ(Sim::Control::injectFailure("bluetooth.ignore", std::nullopt, 1), Sim::Control::Result::done);
    auto p = load();
    p.set(0);
    EXPECT_EQ(p.get(), 1) << "the change was accepted and never happened";

    ASSERT_TRUE(IOBluetooth::setAvailable(false));
    EXPECT_FALSE(load().get);
    EXPECT_FALSE(IOBluetooth::controller().available);
}

TEST_F(BluetoothStandIn, TheFirstUseShowsThePromptUntilTheUserDecides) {
    EXPECT_EQ(CoreBluetooth::authorization(), CoreBluetooth::CBManagerAuthorization::notDetermined);
    CoreBluetooth::requestAuthorization();
    EXPECT_TRUE(CoreBluetooth::promptShowing());
    ASSERT_TRUE(CoreBluetooth::setAuthorization(2));
    EXPECT_FALSE(CoreBluetooth::promptShowing());
    EXPECT_EQ(CoreBluetooth::authorization(), CoreBluetooth::CBManagerAuthorization::denied);
    // Decided: asking again shows nothing.
    CoreBluetooth::requestAuthorization();
    EXPECT_FALSE(CoreBluetooth::promptShowing());
    // The platform's values end at 3 (allowedAlways), so 4 is refused.
    EXPECT_FALSE(CoreBluetooth::setAuthorization(4));
}

TEST_F(BluetoothStandIn, TouchIDUnlocksOnlyWhileTheSystemSettingIsOn) {
    EXPECT_EQ(Session::unlockWithTouchID(), Session::TouchIDUnlock::notLocked);
    Session::setScreenLocked(true);
    ASSERT_EQ(Tools::setTouchIDUnlock(false), Sim::Control::Result::done);
    EXPECT_EQ(Session::unlockWithTouchID(), Session::TouchIDUnlock::needsPassword);
    // The fallback is false, so a missing key would fail this check; the refused unlock must leave
    // the key set.
    EXPECT_TRUE(Session::currentSessionDictionary()->value("CGSSessionScreenIsLocked", false));
    ASSERT_EQ(Tools::setTouchIDUnlock(true), Sim::Control::Result::done);
    EXPECT_EQ(Session::unlockWithTouchID(), Session::TouchIDUnlock::unlocked);
    // Unlocking removes the key instead of storing false, so readers must treat its absence as
    // unlocked.
    EXPECT_FALSE(Session::currentSessionDictionary()->contains("CGSSessionScreenIsLocked"));
}

}  // namespace
