// The default output volume over the simulated Mac's sound devices.

#include "Quillmoor/Modules/SleepPower/DefaultOutputVolume.h"

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Events.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

namespace {

using Levels = std::vector<OutputVolumeLevel>;

// Runs CoreAudioOutputVolume against devices added to the simulated sound system, and checks how
// it finds, writes and watches volumes, along with the scaling and JSON form of the levels.
// device() describes such a device by a map from element number to level and settable flag, with
// an optional preferred stereo pair. Element 0 is the main one and the higher numbers are
// channels. The watch tests deliver the simulated events and then drain the loop before they
// count, since a change is heard only after both steps.
AudioSim::Device device(const std::string& uid, std::map<std::uint32_t, AudioSim::VolumeControl> volumes,
                        std::optional<std::array<std::uint32_t, 2>> stereo = std::nullopt) {
    AudioSim::Device d;
    d.uid = uid;
    d.transport = "usb ";
    d.volumes = std::move(volumes);
    d.preferredStereo = stereo;
    return d;
}

TEST(DefaultOutputVolume, FindsTheVolumeElementsOfADevice) {
    TempHome home;
    struct Case {
        const char* name;
        AudioSim::Device device;
        std::optional<Levels> expected;
    };
    // A settable main element wins: device A has 0, 1 and 2 but reports only 0. Without it the
    // preferred pair is read, or channels 1 and 2 when there is none. The pair [2, 2] names one
    // channel twice and must give one level, and channel 3 is left out.
    const std::vector<Case> cases = {
        {"the main element alone, even with channels", device("A", {{0, {0.5f, true}}, {1, {0.2f, true}}, {2, {0.3f, true}}}), Levels{{0, 0.5f}}},
        {"channels 1 and 2 without preferred channels", device("B", {{1, {0.2f, true}}, {2, {0.3f, true}}}), Levels{{1, 0.2f}, {2, 0.3f}}},
        {"preferred channels [2, 2]", device("C", {{2, {0.4f, true}}, {3, {0.1f, true}}}, std::array<std::uint32_t, 2>{2, 2}), Levels{{2, 0.4f}}},
        {"nothing settable is no volume", device("D", {{0, {0.5f, false}}, {1, {0.5f, false}}}), std::nullopt},
        {"no volume at all", device("E", {}), std::nullopt},
    };
    CoreAudioOutputVolume volume;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(AudioSim::addDevice(c.device, false));
        EXPECT_EQ(volume.levels(c.device.uid), c.expected);
    }
    // The flag false makes reads fail, and true further down makes writes fail. Element 1 could
    // still be read here, but half a reading must not pass for the whole volume. Device B is still
    // there from the loop above.
    AudioSim::setFailing("B", false, "volm/2", true);
    EXPECT_FALSE(volume.levels("B")) << "one failed read fails the whole reading";
    EXPECT_FALSE(volume.levels("Gone"));
}

TEST(DefaultOutputVolume, WritesLimitedLevelsAndReportsFailures) {
    TempHome home;
    CoreAudioOutputVolume volume;
    EXPECT_EQ(volume.defaultOutputDeviceUID(), "BuiltInSpeakerDevice");
    ASSERT_TRUE(AudioSim::addDevice(device("B", {{1, {0.2f, true}}, {2, {0.3f, true}}}), false));
    // Levels are limited to 0 through 1 on the way in: 1.2 is stored as 1.0 and -0.1 as 0.0, and
    // the call still succeeds.
    EXPECT_TRUE(volume.setLevels({{1, 1.2f}, {2, -0.1f}}, "B"));
    EXPECT_EQ(volume.levels("B"), (Levels{{1, 1.0f}, {2, 0.0f}}));
    // Writing no levels succeeds on a device that exists and fails on one that does not, so the
    // device is looked up even with nothing to write.
    EXPECT_TRUE(volume.setLevels({}, "B"));
    EXPECT_FALSE(volume.setLevels({}, "Gone"));
    AudioSim::setFailing("B", true, "volm/1", true);
    EXPECT_FALSE(volume.setLevels({{1, 0.5f}, {2, 0.5f}}, "B"));
    // Element 1 keeps the 1.0 from the earlier write, while element 2 takes the new 0.5 although
    // the call reported failure.
    EXPECT_EQ(volume.levels("B"), (Levels{{1, 1.0f}, {2, 0.5f}})) << "a failed write does not stop the others";
    AudioSim::setDefaultOutput("");
    EXPECT_FALSE(volume.defaultOutputDeviceUID());
}

TEST(DefaultOutputVolume, ScalesAndStoresLevels) {
    const Levels levels{{1, 0.5f}, {2, 0.8f}};
    // The factor is limited to 0 through 1 as well. A factor of 1.5 leaves 0.5 and 0.8 as they
    // are, and -1 silences them instead of giving negative levels.
    EXPECT_EQ(scaledLevels(levels, 1.5), levels);
    EXPECT_EQ(scaledLevels(levels, -1), (Levels{{1, 0.0f}, {2, 0.0f}}));
    EXPECT_EQ(scaledLevels(levels, 0.5), (Levels{{1, 0.25f}, {2, 0.4f}}));
    const OutputVolume v{"USB", levels};
    const auto json = nlohmann::json(v);
    EXPECT_EQ(json.at("deviceUID"), "USB");
    EXPECT_EQ(json.at("levels").at(1).at("element"), 2);
    EXPECT_EQ(json.get<OutputVolume>(), v);
}

TEST(DefaultOutputVolume, AWatchHearsDeviceChangesUntilReleased) {
    TempHome home;
    Dispatch::TestLoop loop;
    int changes = 0;
    CoreAudioOutputVolume volume;
    // The returned object keeps the watch alive, so it has to be held for as long as changes
    // should be counted.
    auto watch = volume.watchDevices([&] { ++changes; });
    AudioSim::addDevice(device("USB", {{0, {0.5f, true}}}), false);
    Sim::deliverPendingEvents();
    loop.runUntilIdle();
    EXPECT_EQ(changes, 1);
    AudioSim::setDefaultOutput("USB");
    Sim::deliverPendingEvents();
    loop.runUntilIdle();
    EXPECT_EQ(changes, 2);
    // Released before the device goes away, so the removal must leave the count at 2.
    watch.reset();
    AudioSim::removeDevice("USB");
    Sim::deliverPendingEvents();
    loop.runUntilIdle();
    EXPECT_EQ(changes, 2);
}

TEST(DefaultOutputVolume, AWatchTheSoundSystemRefusesSaysSoAndHearsNothing) {
    TempHome home;
    Dispatch::TestLoop loop;
    int refusedChanges = 0, changes = 0;
    CoreAudioOutputVolume volume;
    // The failure is injected for one call only, so the order matters: the first watch is refused
    // and the second one registers normally.
    ASSERT_EQ(Sim::Control::injectFailure("audio.listen", std::nullopt, 1), Sim::Control::Result::done);
    auto refused = volume.watchDevices([&] { ++refusedChanges; });
    auto watch = volume.watchDevices([&] { ++changes; });
    EXPECT_EQ(refused->status(), CoreAudio::kAudioHardwareUnspecifiedError);
    EXPECT_EQ(watch->status(), CoreAudio::noErr);
    // The last argument also makes the device the default output. That is two changes, one to the
    // device list and one to the default, which is why the working watch counts 2.
    ASSERT_TRUE(AudioSim::addDevice(device("USB", {{0, {0.5f, true}}}), true));
    Sim::deliverPendingEvents();
    loop.runUntilIdle();
    EXPECT_EQ(refusedChanges, 0) << "neither the device list nor the default output";
    EXPECT_EQ(changes, 2);
}

}  // namespace
