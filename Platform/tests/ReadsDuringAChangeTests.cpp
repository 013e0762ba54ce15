// The reads the application makes on every event of a busy Mac answer while
// another program holds the machine's lock for a change: the storm's shells
// hold it most of the time, and a read that queued behind each of them held
// the main thread, and with it every answer, for as long.

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Bluetooth/Bluetooth.h"
#include "Platform/DiskArbitration/VolumeTable.h"
#include "Platform/Displays/CGDisplay.h"
#include "Platform/IOKit/IOKit.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Session/LoginWindow.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/SimState.h"
#include "Platform/Sim/SimulatedClock.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Platform/Sim/tests/SimTestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

using SimTest::SimMacTest;

TEST_F(SimMacTest, PureReadsAnswerWhileAnotherProgramHoldsTheMachinesLock) {
    // Made before the lock is taken: its first reading makes the machine.
    Sim::SimulatedClock clock;
    const auto continuousBefore = clock.continuousNanos();
    // A jump recorded here: the clock's next reading reads the machine again.
    ASSERT_EQ(Sim::Control::passTime(5), Sim::Control::Result::done);
    // The lid-sleep flag set and the screen locked before: asking again
    // changes nothing, as the arming core does at every wake and power change.
    IOKit::io_connect_t connect = 0;
    ASSERT_EQ(IOKit::IOServiceOpen(IOKit::IOServiceGetMatchingService(IOKit::kIOMainPortDefault,
                                                                      IOKit::IOServiceMatching(IOKit::kIOPMRootDomainClass)),
                                   IOKit::mach_task_self(), 0, &connect),
              IOKit::kIOReturnSuccess);
    const auto setFlag = [&] {
        const uint64_t one = 1;
        return IOKit::IOConnectCallScalarMethod(connect, IOKit::kPMSetClamshellSleepState, &one, 1, nullptr, nullptr);
    };
    ASSERT_EQ(setFlag(), IOKit::kIOReturnSuccess);
    Session::setScreenLocked(true);
    const Notifications::Center notifications("com.example.storm");
    // This process the active application: opening a window activates it again.
    const std::string self = std::to_string(::getpid());
    ASSERT_TRUE(Workspace::launch({std::string("com.example.storm"), "Storm", std::nullopt, ::getpid(), true}));

    struct Case {
        const char* name;
        std::function<bool()> read;  // true when it read what the machine holds
    };
    const std::vector<Case> cases = {
        {"the clock after a jump", [&] { return clock.continuousNanos() >= continuousBefore + 5'000'000'000ull; }},
        {"a clock made on a machine that exists", [&] { return Sim::SimulatedClock().continuousNanos() >= continuousBefore; }},
        {"a launchd job's status", [] { return !Launchd::job("com.example.absent").has_value(); }},
        {"a volume's resource values",
         [] {
             const auto values = Volumes::resourceValues("/");
             return values && values->isRootFileSystem;
         }},
        {"the online displays",
         [] {
             uint32_t count = 0;
             return CG::CGGetOnlineDisplayList(0, nullptr, &count) == CG::kCGErrorSuccess && count >= 1;
         }},
        {"Bluetooth's power", [] { return IOBluetooth::controller().power; }},
        {"the lid-sleep flag set again by the process that set it", [&] { return setFlag() == IOKit::kIOReturnSuccess; }},
        {"a lock event to a screen already locked", [] { return !Session::sendLockScreenEvent(1.0).has_value(); }},
        {"the default output device",
         [] {
             CoreAudio::AudioObjectID output = 0;
             std::string uid;
             return CoreAudio::AudioObjectGetPropertyData(CoreAudio::kAudioObjectSystemObject,
                                                          {CoreAudio::kAudioHardwarePropertyDefaultOutputDevice}, &output) == CoreAudio::noErr &&
                    CoreAudio::AudioObjectGetPropertyData(output, {CoreAudio::kAudioDevicePropertyDeviceUID}, &uid) == CoreAudio::noErr &&
                    uid == "BuiltInSpeakerDevice";
         }},
        {"the active application activated again", [&] { return Workspace::activate(self) == Sim::Control::Result::unchanged; }},
        {"an application's notification authorization",
         [&] { return notifications.authorizationStatus() == Notifications::AuthorizationStatus::notDetermined; }},
    };

    const int lock = ::open((Sim::stateDirectory() / "machine.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    std::vector<std::future<bool>> reads;
    for (const auto& c : cases) reads.push_back(std::async(std::launch::async, c.read));
    std::vector<bool> answered;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (auto& r : reads) answered.push_back(r.wait_until(deadline) == std::future_status::ready);
    ::flock(lock, LOCK_UN);
    ::close(lock);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(answered[i]) << "waited on the lock";
        EXPECT_TRUE(reads[i].get());
    }
}

// The lock event that finds the screen locked is answered without the lock;
// every other one still reaches the machine and its trace.
TEST_F(SimMacTest, ALockEventIsRecordedUnlessTheScreenIsAlreadyLocked) {
    struct Case {
        const char* name;
        bool lockedBefore;
        const char* failure;  // a failure point armed once, or none
        bool error;
        const char* traced;  // the recorded result, or none
        bool lockedAfter;
    };
    const std::vector<Case> cases = {
        {"an unlocked screen", false, nullptr, false, "screen locked", true},
        {"a screen already locked", true, nullptr, false, nullptr, true},
        {"a refused event to a locked screen", true, "loginwindow.send", true, "The operation", true},
        {"an ignored event", false, "loginwindow.ignore", false, "sent; screen not locked", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session::setScreenLocked(c.lockedBefore);
        if (c.failure) {
            ASSERT_EQ(Sim::Control::injectFailure(c.failure, std::nullopt, 1), Sim::Control::Result::done);
        }
        Sim::clearTrace();
        EXPECT_EQ(Session::sendLockScreenEvent(1.0).has_value(), c.error);
        std::vector<std::string> results;
        for (const auto& e : Sim::readTrace())
            if (e.call == "AESendMessage") results.push_back(e.result);
        if (c.traced) {
            ASSERT_EQ(results.size(), 1u);
            EXPECT_TRUE(results[0].starts_with(c.traced)) << results[0];
        } else {
            EXPECT_TRUE(results.empty());
        }
        const auto session = Session::currentSessionDictionary();
        ASSERT_TRUE(session);
        EXPECT_EQ(session->value("CGSSessionScreenIsLocked", false), c.lockedAfter);
    }
}
