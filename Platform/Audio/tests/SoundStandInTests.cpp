// The simulated Mac's sound devices, sleep request and activity counters,
// through the platform calls the application makes and through the
// command line a person uses.

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Audio/tests/AudioDevices.h"
#include "Platform/Host/ActivityCounters.h"
#include "Platform/IOKit/IOKit.h"
#include "Platform/IOKit/SleepRequest.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/tests/SimTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace CoreAudio;

// Element 0 is the main volume; a device may instead have its volumes on separate channel
// elements, such as 1 and 2.
constexpr AudioObjectPropertyAddress volumeAt(uint32_t element) {
    return {kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, element};
}
constexpr AudioObjectPropertyAddress muteAddress{kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput, 0};

// An unknown UID still answers noErr, with device 0, so callers test for absence by comparing the
// result with 0. If the call itself fails, the expectation here reports it.
AudioObjectID deviceFor(const std::string& uid) {
    AudioObjectID id = 0;
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, {kAudioHardwarePropertyTranslateUIDToDevice}, uid, &id), noErr);
    return id;
}

class SoundStandIn : public SimTest::SimMacTest {};

TEST_F(SoundStandIn, TheBuiltInSpeakersAreTheDefaultOutputOutOfTheBox) {
    AudioObjectID output = 0;
    ASSERT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, {kAudioHardwarePropertyDefaultOutputDevice}, &output), noErr);
    std::string uid;
    ASSERT_EQ(AudioObjectGetPropertyData(output, {kAudioDevicePropertyDeviceUID}, &uid), noErr);
    EXPECT_EQ(uid, "BuiltInSpeakerDevice");
    EXPECT_EQ(deviceFor(uid), output);
    EXPECT_EQ(deviceFor("NoSuchDevice"), 0u);
    float v = 0;
    ASSERT_EQ(AudioObjectGetPropertyData(output, volumeAt(0), &v), noErr);
    EXPECT_FLOAT_EQ(v, 0.5f);
    // `muted` starts at 7, a value no unmuted device would give, so the 0 expected below must have
    // been written by the call.
    uint32_t transport = 0, source = 0, muted = 7;
    ASSERT_EQ(AudioObjectGetPropertyData(output, {kAudioDevicePropertyTransportType}, &transport), noErr);
    ASSERT_EQ(AudioObjectGetPropertyData(output, {kAudioDevicePropertyDataSource, kAudioObjectPropertyScopeOutput, 0}, &source), noErr);
    ASSERT_EQ(AudioObjectGetPropertyData(output, muteAddress, &muted), noErr);
    EXPECT_EQ(transport, kAudioDeviceTransportTypeBuiltIn);
    EXPECT_EQ(source, kDataSourceInternalSpeakers);
    EXPECT_EQ(muted, 0u);
    uint32_t streams = 0;
    ASSERT_EQ(AudioObjectGetPropertyDataSize(output, {kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput, 0}, &streams), noErr);
    // The size is in bytes, 4 per stream, so 4 means a single output stream.
    EXPECT_EQ(streams, 4u);
}

TEST_F(SoundStandIn, VolumesAreWrittenPerElementLimitedAndFailOneByOne) {
    AudioSim::Device usb;
    usb.uid = "USB-DAC";
    usb.transport = "usb ";
    // Volumes sit on elements 1 and 2 only, so the device has no main volume and asking for
    // element 0 must say that the property is absent.
    usb.volumes = {{1, {0.4f, true}}, {2, {0.6f, true}}};
    usb.preferredStereo = std::array<uint32_t, 2>{1, 2};
    ASSERT_TRUE(AudioSim::addDevice(usb, true));
    const AudioObjectID id = deviceFor("USB-DAC");
    EXPECT_FALSE(AudioObjectHasProperty(id, volumeAt(0)));
    EXPECT_TRUE(AudioObjectHasProperty(id, volumeAt(2)));
    bool settable = false;
    ASSERT_EQ(AudioObjectIsPropertySettable(id, volumeAt(1), &settable), noErr);
    EXPECT_TRUE(settable);
    // A write above the range succeeds and is limited: 1.2 goes in and 1.0 is read back.
    ASSERT_EQ(AudioObjectSetPropertyData(id, volumeAt(1), 1.2f), noErr);
    float v = 0;
    ASSERT_EQ(AudioObjectGetPropertyData(id, volumeAt(1), &v), noErr);
    EXPECT_FLOAT_EQ(v, 1.0f);

    // A fault set on a device names the direction and the property. "volm/2" for reads leaves
    // element 1 readable, while "volm" without an element stops writes to each of them. Such a
    // fault stays until it is healed, unlike the counted failure injected below.
    ASSERT_EQ(AudioSim::setFailing("USB-DAC", false, "volm/2", true), Sim::Control::Result::done);
    EXPECT_NE(AudioObjectGetPropertyData(id, volumeAt(2), &v), noErr);
    EXPECT_EQ(AudioObjectGetPropertyData(id, volumeAt(1), &v), noErr);
    ASSERT_EQ(AudioSim::setFailing("USB-DAC", true, "volm", true), Sim::Control::Result::done);
    EXPECT_NE(AudioObjectSetPropertyData(id, volumeAt(1), 0.3f), noErr) << "a fault on the property covers every element";

    // The next read anywhere, once.
    ASSERT_EQ(Sim::Control::injectFailure("audio.read", std::nullopt, 1), Sim::Control::Result::done);
    std::string uid;
    EXPECT_NE(AudioObjectGetPropertyData(id, {kAudioDevicePropertyDeviceUID}, &uid), noErr);
    EXPECT_EQ(AudioObjectGetPropertyData(id, {kAudioDevicePropertyDeviceUID}, &uid), noErr);
}

TEST_F(SoundStandIn, ListenersHearDefaultOutputChangesUntilRemoved) {
    Dispatch::TestLoop loop;
    int heard = 0;
    // The shared pointer is what identifies the registration, so the same object must be passed
    // again to remove it.
    auto block = std::make_shared<std::function<void()>>([&] { ++heard; });
    const AudioObjectPropertyAddress address{kAudioHardwarePropertyDefaultOutputDevice};
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, address, Dispatch::Queue::main(), block), noErr);
    // Plugging in the phones makes them the default output, then delivers the pending events and
    // runs the main queue. The block has therefore already run when the count is checked.
    ASSERT_NO_FATAL_FAILURE(plugInPhones(loop));
    EXPECT_EQ(heard, 1);
    ASSERT_EQ(AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, address, Dispatch::Queue::main(), block), noErr);
    // Unplugging the default device changes the default output once more. The events are delivered
    // here as well, so a block that was still registered would bring the count to 2.
    ASSERT_EQ(AudioSim::removeDevice("Phones"), Sim::Control::Result::done);
    Sim::deliverPendingEvents();
    loop.runUntilIdle();
    EXPECT_EQ(heard, 1);
    // 73 is the number of the built-in speakers.
    EXPECT_EQ(AudioSim::snapshot().defaultOutput, 73u) << "the output falls back to the speakers";
}

TEST_F(SoundStandIn, AListenerTheSoundSystemRefusesIsNotRegistered) {
    Dispatch::TestLoop loop;
    int heard = 0;
    auto block = std::make_shared<std::function<void()>>([&] { ++heard; });
    const AudioObjectPropertyAddress address{kAudioHardwarePropertyDefaultOutputDevice};
    // Armed for one call, so the first add is refused and the later one goes through.
    ASSERT_EQ(Sim::Control::injectFailure("audio.listen", std::nullopt, 1), Sim::Control::Result::done);
    EXPECT_EQ(AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, address, Dispatch::Queue::main(), block),
              kAudioHardwareUnspecifiedError);
    ASSERT_NO_FATAL_FAILURE(plugInPhones(loop));
    EXPECT_EQ(heard, 0);
    // Removing is the direct proof that the refused add left nothing behind; the silent count
    // alone could also come from an event that was not delivered.
    EXPECT_NE(AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, address, Dispatch::Queue::main(), block), noErr)
        << "nothing was registered to remove";
    EXPECT_EQ(AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, address, Dispatch::Queue::main(), block), noErr)
        << "the failure was for one call";
    EXPECT_EQ(AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, address, Dispatch::Queue::main(), block), noErr);
}

TEST_F(SoundStandIn, SleepRequestsAreAcceptedRefusedOrBlocked) {
    using SleepRequestSim::Mode;
    // The answer and the outcome are kept apart because they can disagree: a blocked request
    // returns success although the Mac stays awake. `failure` is null where no failure point is
    // armed.
    struct Case {
        const char* name;
        SleepRequestSim::Setting setting;
        const char* failure;
        IOKit::IOReturn answer;
        bool sleeps;
    };
    // The last case leaves the setting on accept, so its refusal comes from the failure point
    // alone and carries a different code from the configured refusal.
    const std::vector<Case> cases = {
        {"accepted", {Mode::accept}, nullptr, IOKit::kIOReturnSuccess, true},
        {"refused with a code", {Mode::refuse, IOKit::kIOReturnNotPrivileged}, nullptr, IOKit::kIOReturnNotPrivileged, false},
        {"blocked", {Mode::block}, nullptr, IOKit::kIOReturnSuccess, false},
        {"refused once by the failure point", {Mode::accept}, "sleepRequest.sleep", IOKit::kIOReturnNotPermitted, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The accepted case leaves the Mac asleep, so each round wakes it first; otherwise the
        // next phase check would see the sleep of the round before.
        Sim::Control::wake(true);
        ASSERT_NE(SleepRequestSim::set(c.setting), Sim::Control::Result::failed);
        if (c.failure) Sim::Control::injectFailure(c.failure, std::nullopt, 1);
        const IOKit::io_connect_t pm = IOKit::IOPMFindPowerManagement(IOKit::kIOMainPortDefault);
        ASSERT_NE(pm, 0u);
        EXPECT_EQ(IOKit::IOPMSleepSystem(pm), c.answer);
        EXPECT_EQ(IOKit::IOServiceClose(pm), IOKit::kIOReturnSuccess);
        EXPECT_EQ(state().phase == Sim::PowerPhase::asleep, c.sleeps);
    }
    // Here the connection itself fails, before any sleep can be requested, and the answer is 0 in
    // place of a port.
    Sim::Control::injectFailure("sleepRequest.connect", std::nullopt, 1);
    EXPECT_EQ(IOKit::IOPMFindPowerManagement(IOKit::kIOMainPortDefault), 0u);
}

TEST_F(SoundStandIn, ActivityCountersMoveAtEveryReadingAndFailOnTheirOwn) {
    uint32_t ticks[4] = {};
    uint32_t count = 4;
    ASSERT_EQ(Host::host_statistics(Host::mach_host_self(), Host::HOST_CPU_LOAD_INFO, ticks, &count), Host::KERN_SUCCESS);
    // The counters only mean something as differences, so the first reading is the baseline. They
    // move with each reading, not with time, which is why no clock is advanced here. Even with the
    // processor busy, 20 idle ticks are added between the two readings.
    const uint32_t idleBefore = ticks[Host::CPU_STATE_IDLE];
    ASSERT_EQ(ActivitySim::setBusy("cpu", true), Sim::Control::Result::done);
    ASSERT_EQ(Host::host_statistics(Host::mach_host_self(), Host::HOST_CPU_LOAD_INFO, ticks, &count), Host::KERN_SUCCESS);
    EXPECT_EQ(ticks[Host::CPU_STATE_IDLE] - idleBefore, 20u);

    // The received-bytes counter starts 296 below 2^32, so the 40,000,000 bytes added by one busy
    // reading carry it past the end: 4294967000 + 40000000 wraps to 39999704.
    ASSERT_EQ(ActivitySim::setInterface({"en0", true, false, 4294967000u, 0}), Sim::Control::Result::done);
    ASSERT_EQ(ActivitySim::setBusy("network", true), Sim::Control::Result::done);
    std::vector<Host::ifaddrs> list;
    ASSERT_EQ(Host::getifaddrs(&list), 0);
    bool sawEn0 = false;
    for (const auto& e : list) {
        // An interface can be listed once per address family, and the byte counters belong to the
        // link-layer entry. Other entries are passed over before ifa_data is followed.
        if (e.ifa_name != "en0" || e.family != Host::AF_LINK) continue;
        sawEn0 = true;
        EXPECT_EQ(e.ifa_data->ifi_ibytes, uint32_t(4294967000u + 40'000'000u)) << "the 32-bit counter wraps";
        // The mask keeps two bits: the one worth 1 must be set and the one worth 8 clear.
        EXPECT_EQ(e.ifa_flags & 9u, 1u);
    }
    // Without this the loop could match nothing and the test would still pass.
    EXPECT_TRUE(sawEn0);

    // The first driver has no write count, so its dictionary lacks that key instead of holding 0.
    // The second has no statistics at all and gives an empty optional, yet it keeps its place in
    // the list, so the size is still 2.
    ASSERT_EQ(ActivitySim::setDrivers({{100, std::nullopt, true}, {0, 0, false}}), Sim::Control::Result::done);
    auto drivers = Host::blockStorageDriverStatistics();
    ASSERT_TRUE(drivers);
    ASSERT_EQ(drivers->size(), 2u);
    EXPECT_FALSE((*drivers)[0]->contains("Bytes (Write)"));
    EXPECT_FALSE((*drivers)[1].has_value());

    // All three points are armed before any is used. Each source must then fail in its own manner:
    // an error code, -1, or an empty optional.
    for (const char* point : {"activity.cpu", "activity.interfaces", "activity.drivers"})
        ASSERT_EQ(Sim::Control::injectFailure(point, std::nullopt, 1), Sim::Control::Result::done);
    EXPECT_NE(Host::host_statistics(Host::mach_host_self(), Host::HOST_CPU_LOAD_INFO, ticks, &count), Host::KERN_SUCCESS);
    EXPECT_EQ(Host::getifaddrs(&list), -1);
    EXPECT_FALSE(Host::blockStorageDriverStatistics());
}

// Each row is a command, its exit status and a piece of text its output must contain. The rows
// show three statuses: 0 when the command is carried out or there was nothing to change, 1 when
// the named device or element doesn't exist, and 2 when the command itself is malformed.
TEST_F(SoundStandIn, TheCommandLineDrivesSoundSleepRequestsAndActivity) {
    // The rows build on each other, so their order matters. "already muted" needs the mute before
    // it, and the speakers are listed without "default" because Phones took that over when added.
    // The status after en1 is set still shows 4294967000 with the network busy, so printing it
    // does not move the counter. In the last row 0x77686174 is the letters "what", the unspecified
    // error that a refused listener gets.
    SimTest::expectCommands({
        {"audio device add Phones --name Headphones --headphones --default", 0, "sound device Phones added"},
        {"status", 0, "\"Headphones\" uid Phones (usb ), default, volume 0.500, unmuted, headphones"},
        {"audio volume Phones 0.25", 0, "Phones volume 0.25"},
        {"audio volume Phones 2", 2, "scalar from 0 to 1"},
        {"audio volume Phones 0.3 --element 1", 1, "no volume on that element"},
        {"audio mute Phones", 0, "Phones muted"},
        {"audio mute Phones", 0, "already muted"},
        {"audio fail Phones write mute", 0, "write mute fails"},
        {"status", 0, "write mute FAILS"},
        {"audio play BuiltInSpeakerDevice", 0, "plays"},
        {"status", 0, "MacBook Pro Speakers\" uid BuiltInSpeakerDevice (bltn), volume 0.500, unmuted, speakers, playing"},
        {"audio source BuiltInSpeakerDevice headphones", 0, "plays on headphones"},
        {"audio device remove Nope", 1, "no sound device 'Nope'"},
        {"audio wiggle", 2, "unknown audio command"},
        {"sleep-request refuse --code kIOReturnNotPrivileged", 0, "sleep requests: refuse"},
        {"status", 0, "refused with kIOReturnNotPrivileged"},
        {"sleep-request block", 0, "sleep requests: block"},
        {"status", 0, "accepted, but the Mac stays awake"},
        {"sleep-request accept --code 5", 2, "--code goes with refuse"},
        {"activity busy network", 0, "network busy"},
        {"activity interface en1 --in 4294967000", 0, "interface en1 set"},
        {"status", 0, "network busy, disk quiet, processor quiet"},
        {"status", 0, "interface en1 up: in 4294967000, out 0 bytes"},
        {"activity busy sideways", 2, "network, disk, cpu or all"},
        {"fail list", 0, "activity.interfaces"},
        {"fail list", 0, "sleepRequest.sleep"},
        {"fail list", 0, "audio.write"},
        {"fail list", 0, "audio.listen"},
        {"fail audio.listen --times 1", 0, "audio.listen fails the next 1 call(s)"},
        {"status", 0, "audio.listen -> 0x77686174, next 1 call(s)"},
    });
}

}  // namespace
