/*
 * Reads, sets and scales the volume of a sound output through Core Audio, and turns a remembered
 * volume into JSON and back. Callers name a device by its UID, which the `SoundDevices` lookup
 * translates to the current object number on each call, so no number is kept in between. Reading
 * picks its elements through `volumeElements`; setting writes to whatever elements the given list
 * names. A separate watch registers two system listeners that share one callback block, both or
 * neither.
 */
#include "Quillmoor/Modules/SleepPower/DefaultOutputVolume.h"

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/Arming/Shared/StoredNumbers.h"

#include <algorithm>
#include <set>

using namespace CoreAudio;

void to_json(nlohmann::json& j, const OutputVolumeLevel& level) { j = {{"element", level.element}, {"scalar", level.scalar}}; }
void from_json(const nlohmann::json& j, OutputVolumeLevel& level) {
    level.element = storedNumber<std::uint32_t>(j.at("element"), "element");
    level.scalar = storedNumber<float>(j.at("scalar"), "scalar");
}
void to_json(nlohmann::json& j, const OutputVolume& volume) { j = {{"deviceUID", volume.deviceUID}, {"levels", volume.levels}}; }
// `at` throws on a missing key, here and in each level, so a record with a damaged entry is
// refused whole instead of passing for a volume with fewer channels.
void from_json(const nlohmann::json& j, OutputVolume& volume) {
    volume.deviceUID = j.at("deviceUID").get<std::string>();
    volume.levels = j.at("levels").get<std::vector<OutputVolumeLevel>>();
}

namespace SoundDevices {

// Starts from the unknown number, so a UID that matches no device and a failed query give the same
// answer.
std::uint32_t device(const std::string& uid) {
    AudioObjectID id = kAudioObjectUnknown;
    const AudioObjectPropertyAddress address{kAudioHardwarePropertyTranslateUIDToDevice, kAudioObjectPropertyScopeGlobal, 0};
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, address, uid, &id) != noErr) return kAudioObjectUnknown;
    return id;
}

std::uint32_t defaultOutput() {
    std::uint32_t id = kAudioObjectUnknown;
    const AudioObjectPropertyAddress address{kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal, 0};
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, address, &id) != noErr) return kAudioObjectUnknown;
    return id;
}

std::optional<std::string> uid(std::uint32_t device) {
    std::string text;
    const AudioObjectPropertyAddress address{kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal, 0};
    if (AudioObjectGetPropertyData(device, address, &text) != noErr) return std::nullopt;
    return text;
}

}  // namespace SoundDevices

namespace {

AudioObjectPropertyAddress volumeAddress(std::uint32_t element) {
    return {kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, element};
}

bool settableVolume(AudioObjectID device, std::uint32_t element) {
    const auto address = volumeAddress(element);
    if (!AudioObjectHasProperty(device, address)) return false;
    bool settable = false;
    return AudioObjectIsPropertySettable(device, address, &settable) == noErr && settable;
}

// The elements that carry a settable volume: the main element alone when it
// has one, else the preferred stereo pair (channels 1 and 2 when unreadable).
std::vector<std::uint32_t> volumeElements(AudioObjectID device) {
    if (settableVolume(device, 0)) return {0};
    std::array<std::uint32_t, 2> pair{1, 2};
    const AudioObjectPropertyAddress stereo{kAudioDevicePropertyPreferredChannelsForStereo, kAudioObjectPropertyScopeOutput, 0};
    if (AudioObjectHasProperty(device, stereo)) {
        // Read into a second array, so a failed read leaves the fallback pair whole.
        std::array<std::uint32_t, 2> read{};
        if (AudioObjectGetPropertyData(device, stereo, &read) == noErr) pair = read;
    }
    // The set drops a repeated channel and sorts the rest: {2, 2} gives one element, {2, 1} gives
    // 1 then 2.
    std::set<std::uint32_t> channels(pair.begin(), pair.end());
    std::vector<std::uint32_t> out;
    // With the pair {1, 2} and only channel 1 settable the result is {1}. It can be empty, which
    // `levels` turns into nothing.
    for (std::uint32_t c : channels)
        if (settableVolume(device, c)) out.push_back(c);
    return out;
}

}  // namespace

std::optional<std::string> CoreAudioOutputVolume::defaultOutputDeviceUID() {
    const std::uint32_t device = SoundDevices::defaultOutput();
    if (device == kAudioObjectUnknown) return std::nullopt;
    auto uid = SoundDevices::uid(device);
    if (!uid || uid->empty()) return std::nullopt;
    return uid;
}

std::optional<std::vector<OutputVolumeLevel>> CoreAudioOutputVolume::levels(const std::string& deviceUID) {
    const std::uint32_t device = SoundDevices::device(deviceUID);
    if (device == kAudioObjectUnknown) return std::nullopt;
    const auto elements = volumeElements(device);
    if (elements.empty()) return std::nullopt;
    std::vector<OutputVolumeLevel> out;
    for (std::uint32_t element : elements) {
        float scalar = 0;
        // One unreadable channel discards the lot: a partial list, put back later, would move one
        // side and leave the other where it was.
        if (AudioObjectGetPropertyData(device, volumeAddress(element), &scalar) != noErr) return std::nullopt;
        out.push_back({element, scalar});
    }
    return out;
}

bool CoreAudioOutputVolume::setLevels(const std::vector<OutputVolumeLevel>& levels, const std::string& deviceUID) {
    const std::uint32_t device = SoundDevices::device(deviceUID);
    if (device == kAudioObjectUnknown) return false;
    bool all = true;
    for (const auto& level : levels) {
        // Levels handed in may lie outside the range: 1.4 is written as 1, -0.2 as 0.
        const float scalar = level.scalar <= 0 ? 0.0f : level.scalar > 1 ? 1.0f : level.scalar;
        // A refused write does not end the loop, so the remaining channels still get their levels.
        if (AudioObjectSetPropertyData(device, volumeAddress(level.element), scalar) != noErr) all = false;
    }
    return all;
}

std::shared_ptr<CoreAudioDeviceWatch> CoreAudioOutputVolume::watchDevices(std::function<void()> onChange) {
    return std::make_shared<CoreAudioDeviceWatch>(std::move(onChange));
}

namespace {
// `registered_` counts entries from the front of this array, so adding and removing must walk it
// in the same order.
const AudioObjectPropertyAddress watchedAddresses[] = {
    {kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal, 0},
    {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0},
};
}

CoreAudioDeviceWatch::CoreAudioDeviceWatch(std::function<void()> onChange)
    : block(std::make_shared<std::function<void()>>(std::move(onChange))) {
    for (const auto& address : watchedAddresses) {
        status_ = AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, address, Dispatch::Queue::main(), block);
        // Stopping at the first refusal keeps the registered addresses at the front of the array
        // and leaves the refusal's code in `status_`.
        if (status_ != noErr) break;
        ++registered_;
    }
    // Half a watch would miss one kind of change unseen: none at all.
    if (status_ != noErr) removeListeners();
}

CoreAudioDeviceWatch::~CoreAudioDeviceWatch() { removeListeners(); }

void CoreAudioDeviceWatch::removeListeners() {
    for (std::size_t i = 0; i < registered_; ++i)
        // Only fails for a listener that is not there; the block holds its owner weakly either way.
        (void)AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, watchedAddresses[i], Dispatch::Queue::main(), block);
    // Zeroed so that the destructor finds nothing to remove after a constructor that already took
    // its listeners down.
    registered_ = 0;
}

std::vector<OutputVolumeLevel> scaledLevels(const std::vector<OutputVolumeLevel>& levels, double factor) {
    const float f = factor > 1 ? 1.0f : factor > 0 ? static_cast<float>(factor) : 0.0f;
    std::vector<OutputVolumeLevel> out;
    for (const auto& level : levels) out.push_back({level.element, level.scalar * f});
    return out;
}
