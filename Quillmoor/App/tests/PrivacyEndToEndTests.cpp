// Password After Close and Bluetooth Off While Closed with the real program
// (and the real helper daemon) on a temporary simulated Mac.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Bluetooth/Bluetooth.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Session/LoginWindow.h"
#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"

namespace {

using namespace std::chrono_literals;

class PrivacyEndToEnd : public RealAppTest {
protected:
    static bool touchIDUnlock() { return Tools::settings().touchIDUnlock; }
    static bool bluetoothOn() { return IOBluetooth::controller().power; }
    static bool bluetoothOwed() { return RestoreJournal::make(Preferences::Defaults::standard())->contains("bluetoothOffWhileClosed"); }
    static bool screenLocked() { return Session::currentSessionDictionary()->value("CGSSessionScreenIsLocked", false); }

    // Password After Close on, the lid closed while not armed: Touch ID off and the screen locked.
    pid_t closedWithTouchIDOff() {
        Preferences::Defaults::standard()->set("passwordAfterCloseEnabled", true);
        const pid_t app = launchAndWait();
        EXPECT_TRUE(eventually([&] { return logged("password after close: helper connection held while on"); })) << logText();
        EXPECT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
        EXPECT_TRUE(eventually([] { return !touchIDUnlock(); })) << logText();
        EXPECT_TRUE(eventually([&] { return logged("password after close: Touch ID for unlock turned off for this Mac"); })) << logText();
        EXPECT_TRUE(eventually([] { return screenLocked(); })) << logText();
        return app;
    }

    Descendants descendants_;
};

TEST_F(PrivacyEndToEnd, TheNextUnlockNeedsThePasswordAndTouchIDComesBackRightAfterIt) {
    const pid_t app = closedWithTouchIDOff();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    EXPECT_EQ(Session::unlockWithTouchID(), Session::TouchIDUnlock::needsPassword);
    EXPECT_FALSE(touchIDUnlock()) << "still locked: nothing handed back yet";
    Session::setScreenLocked(false);  // with the password
    EXPECT_TRUE(eventually([] { return touchIDUnlock(); })) << logText();
    EXPECT_TRUE(eventually([&] { return countContaining("password after close: Touch ID for unlock back on for this Mac (unlocked (") > 0; }))
        << logText();
    quitApp(app);
}

TEST_F(PrivacyEndToEnd, QuitHandsTouchIDBack) {
    const pid_t app = closedWithTouchIDOff();
    ASSERT_FALSE(HasFailure());
    quitApp(app);
    EXPECT_TRUE(touchIDUnlock()) << logText();
    EXPECT_TRUE(logged("password after close: Touch ID hand-back at quit settled (restored)")) << logText();
}

TEST_F(PrivacyEndToEnd, TheLaunchAfterAKillHandsTouchIDBack) {
    const pid_t app = closedWithTouchIDOff();
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(crashOnceWatched(app));
    EXPECT_FALSE(touchIDUnlock());
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    // The watchdog relaunches the application, which replays the journal entry.
    EXPECT_TRUE(eventually([] { return touchIDUnlock(); }, 30s)) << logText();
    EXPECT_TRUE(eventually([&] { return logged("password after close: Touch ID for unlock back on for this Mac (after an unfinished run)"); }))
        << logText();
}

TEST_F(PrivacyEndToEnd, BluetoothIsOffWhileTheClosedMacSleepsAndBackOnAtOpen) {
    Preferences::Defaults::standard()->set("bluetoothOffWhileClosedEnabled", true);
    ASSERT_TRUE(CoreBluetooth::setAuthorization(3));
    // The controller switches at once: the answer comes before the Mac is fully asleep
    // (a slower one comes after the wake, its waits running on the awake clock).
    ASSERT_TRUE(IOBluetooth::setChangeDelay(0));
    const pid_t app = launchAndWait();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([] { return !bluetoothOn(); })) << logText();
    EXPECT_TRUE(logged("bluetooth off while closed: will sleep with the lid closed, turning Bluetooth off"));
    EXPECT_TRUE(eventually([&] { return logged("bluetooth off while closed: off answered (was on: true, now on: false)"); })) << logText();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([] { return bluetoothOn(); })) << logText();
    // The wake with the lid open comes first, or the lid edge.
    EXPECT_EQ(countContaining("bluetooth off while closed: turning Bluetooth back on ("), 1u) << logText();
    EXPECT_TRUE(eventually([] { return !bluetoothOwed(); })) << "dropped once the turn-on is confirmed";

    // Off before the close: it stays off.
    ASSERT_TRUE(IOBluetooth::setPower(false));
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([&] { return logged("bluetooth off while closed: off answered (was on: false, now on: false)"); })) << logText();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    // The second open has reached the application once its display change is logged.
    EXPECT_TRUE(eventually([&] { return countContaining("displays changed: 1 built-in") == 2; })) << logText();
    EXPECT_FALSE(bluetoothOn());
    EXPECT_EQ(countContaining("bluetooth off while closed: turning Bluetooth back on ("), 1u) << logText();
    quitApp(app);
}

TEST_F(PrivacyEndToEnd, AnArmedCloseLeavesBluetoothOn) {
    Preferences::Defaults::standard()->set("bluetoothOffWhileClosedEnabled", true);
    ASSERT_TRUE(CoreBluetooth::setAuthorization(3));
    const pid_t app = launchAndWait();
    armByLink();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    // An armed Mac stays awake with the lid closed; a sleep asked now keeps Bluetooth on.
    EXPECT_EQ(Sim::Control::sleepNow().result, Sim::Control::Result::done);
    EXPECT_TRUE(eventually([&] { return countContaining("bluetooth off while closed: will sleep, Bluetooth left alone (") > 0; }))
        << logText();
    EXPECT_TRUE(bluetoothOn());
    quitApp(app);
}

TEST_F(PrivacyEndToEnd, TheLaunchAfterAKillTurnsBluetoothBackOn) {
    Preferences::Defaults::standard()->set("bluetoothOffWhileClosedEnabled", true);
    ASSERT_TRUE(CoreBluetooth::setAuthorization(3));
    ASSERT_TRUE(IOBluetooth::setChangeDelay(0));
    const pid_t app = launchAndWait();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([] { return !bluetoothOn(); })) << logText();
    ASSERT_NO_FATAL_FAILURE(crashOnceWatched(app));
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    // The watchdog relaunches the application, which replays the journal entry.
    EXPECT_TRUE(eventually([] { return bluetoothOn(); }, 30s)) << logText();
    EXPECT_TRUE(eventually([&] {
        return logged("bluetooth off while closed: turning Bluetooth back on (launch after an unfinished session)");
    })) << logText();
}

}  // namespace
