#pragma once

// The sound system of the simulated Mac, reached as the audio hardware
// object API addresses it: the system object (default output, device list,
// UID to device), and per device its UID, transport, output streams, volume
// per element, mute, data source and whether it runs. Properties are read
// and written one by one, each read or write can be made to fail, and
// listeners on the system object hear device-list and default-output
// changes on the queue they were added with (failure point "audio.listen":
// adding one fails and registers nothing).

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Sim/Control.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace CoreAudio {

using OSStatus = std::int32_t;
using AudioObjectID = std::uint32_t;

constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}
// "volm" from 'volm'.
std::string fourCCText(std::uint32_t code);

constexpr AudioObjectID kAudioObjectUnknown = 0;
constexpr AudioObjectID kAudioObjectSystemObject = 1;

constexpr OSStatus noErr = 0;
constexpr OSStatus kAudioHardwareUnspecifiedError = OSStatus(fourCC("what"));
constexpr OSStatus kAudioHardwareUnknownPropertyError = OSStatus(fourCC("who?"));
constexpr OSStatus kAudioHardwareBadObjectError = OSStatus(0x216F626A);  // '!obj'
constexpr OSStatus kAudioHardwareIllegalOperationError = OSStatus(fourCC("nope"));

constexpr std::uint32_t kAudioObjectPropertyScopeGlobal = fourCC("glob");
constexpr std::uint32_t kAudioObjectPropertyScopeOutput = fourCC("outp");
constexpr std::uint32_t kAudioObjectPropertyElementMain = 0;

constexpr std::uint32_t kAudioHardwarePropertyDevices = fourCC("dev#");
constexpr std::uint32_t kAudioHardwarePropertyDefaultOutputDevice = fourCC("dOut");
constexpr std::uint32_t kAudioHardwarePropertyTranslateUIDToDevice = fourCC("uidd");
constexpr std::uint32_t kAudioDevicePropertyDeviceUID = fourCC("uid ");
constexpr std::uint32_t kAudioDevicePropertyTransportType = fourCC("tran");
constexpr std::uint32_t kAudioDevicePropertyStreams = fourCC("stm#");
constexpr std::uint32_t kAudioDevicePropertyVolumeScalar = fourCC("volm");
constexpr std::uint32_t kAudioDevicePropertyMute = fourCC("mute");
constexpr std::uint32_t kAudioDevicePropertyDataSource = fourCC("ssrc");
constexpr std::uint32_t kAudioDevicePropertyPreferredChannelsForStereo = fourCC("dch2");
constexpr std::uint32_t kAudioDevicePropertyDeviceIsRunningSomewhere = fourCC("gone");

constexpr std::uint32_t kAudioDeviceTransportTypeBuiltIn = fourCC("bltn");
constexpr std::uint32_t kAudioDeviceTransportTypeUSB = fourCC("usb ");
constexpr std::uint32_t kAudioDeviceTransportTypeBluetooth = fourCC("blue");
constexpr std::uint32_t kDataSourceInternalSpeakers = fourCC("ispk");
constexpr std::uint32_t kDataSourceHeadphones = fourCC("hdpn");

struct AudioObjectPropertyAddress {
    std::uint32_t mSelector = 0;
    std::uint32_t mScope = kAudioObjectPropertyScopeGlobal;
    std::uint32_t mElement = kAudioObjectPropertyElementMain;
};

bool AudioObjectHasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address);
[[nodiscard]] OSStatus AudioObjectIsPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address, bool* settable);
// Bytes of the property's value (a device list: 4 per device; streams: 4 per stream).
[[nodiscard]] OSStatus AudioObjectGetPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t* size);

// Typed forms of AudioObjectGetPropertyData, one per shape of value.
[[nodiscard]] OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t* value);
[[nodiscard]] OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, float* value);
[[nodiscard]] OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, std::string* value);
[[nodiscard]] OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, std::vector<AudioObjectID>* value);
[[nodiscard]] OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, std::array<std::uint32_t, 2>* value);
// kAudioHardwarePropertyTranslateUIDToDevice with the UID as qualifier;
// an unknown UID answers success and device 0.
[[nodiscard]] OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, const std::string& qualifier,
                                    AudioObjectID* device);

[[nodiscard]] OSStatus AudioObjectSetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t value);
[[nodiscard]] OSStatus AudioObjectSetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, float value);

// A listener block; the same object removes it again.
using AudioObjectPropertyListenerBlock = std::shared_ptr<std::function<void()>>;
[[nodiscard]] OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& address, Dispatch::Queue queue,
                                             AudioObjectPropertyListenerBlock block);
[[nodiscard]] OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& address, Dispatch::Queue queue,
                                                AudioObjectPropertyListenerBlock block);

}  // namespace CoreAudio

// The simulated Mac's side: what a person or a test does to the sound devices.
namespace AudioSim {

struct VolumeControl {
    float scalar = 0.5f;
    bool settable = true;
    bool operator==(const VolumeControl&) const = default;
};

struct Device {
    CoreAudio::AudioObjectID id = 0;
    std::string uid;
    std::string name;
    std::string transport = "bltn";
    int outputStreams = 1;
    std::map<std::uint32_t, VolumeControl> volumes;  // by element; 0 is the main element
    std::optional<std::array<std::uint32_t, 2>> preferredStereo;
    std::optional<std::uint32_t> mute = 0;  // none: the device has no mute control
    bool muteSettable = true;
    std::optional<std::string> dataSource;  // "ispk", "hdpn"
    bool running = false;
    // Properties whose reads or writes fail: "volm", "volm/2", "mute", "uid ", "dch2", ...
    std::set<std::string> failingReads;
    std::set<std::string> failingWrites;
    bool operator==(const Device&) const = default;
};

struct State {
    std::vector<Device> devices;
    CoreAudio::AudioObjectID defaultOutput = 0;
    CoreAudio::AudioObjectID nextID = 80;
    bool operator==(const State&) const = default;
};

// A Mac out of the box: its built-in speakers at half volume, unmuted, the default output.
State factoryState();
State snapshot();
std::optional<Device> device(const std::string& uid);

using Sim::Control::Result;
// The new device's number; it becomes the default output when asked.
std::optional<CoreAudio::AudioObjectID> addDevice(Device device, bool makeDefault);
Result removeDevice(const std::string& uid);
// Empty `uid`: no default output.
Result setDefaultOutput(const std::string& uid);
Result setVolume(const std::string& uid, std::uint32_t element, float scalar);
Result setMute(const std::string& uid, bool muted);
// "ispk", "hdpn", or none for no data source.
Result setDataSource(const std::string& uid, std::optional<std::string> source);
Result setRunning(const std::string& uid, bool running);
// `property` as "volm", "volm/1", "mute", ...; `fails` false heals it.
Result setFailing(const std::string& uid, bool write, const std::string& property, bool fails);

// Makes the devices part of `quillmoor-sim status`.
void registerWithSimulatedMac();

// A headphone jack device, a USB interface and so on, for tests and the command line.
Device builtInSpeakers();

}  // namespace AudioSim
