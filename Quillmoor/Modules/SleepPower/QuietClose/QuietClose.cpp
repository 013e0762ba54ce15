/*
 * Mutes the sound output when the lid closes while armed, and later unmutes that same device.
 * lidClosed mutes at once or after a delay, muteNow stores the device's UID before muting it, and
 * restore works from that stored UID, so a change of default output in between does no harm. The
 * UID in the preferences is the sole record of an owed unmute and outlasts the controller. The
 * sentence at the end sets the preference by which muteNow picks its target.
 */
#include "Quillmoor/Modules/SleepPower/QuietClose/QuietClose.h"
#include "Quillmoor/Modules/SleepPower/QuietClose/QuietCloseModule.h"

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Modules/SleepPower/DefaultOutputVolume.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorDesign/Inline/InlineSentence.h"

using namespace CoreAudio;

namespace {

const AudioObjectPropertyAddress muteAddress{kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput, 0};

bool readUInt32(AudioObjectID device, const AudioObjectPropertyAddress& address, std::uint32_t& value) {
    return AudioObjectGetPropertyData(device, address, &value) == noErr;
}

}  // namespace

std::optional<std::string> CoreAudioOutput::defaultOutputUID() {
    const AudioObjectID device = SoundDevices::defaultOutput();
    if (device == kAudioObjectUnknown) return std::nullopt;
    return SoundDevices::uid(device);
}

// A device whose source is the internal speakers wins at once, and one switched to headphones is
// passed over. The first device with no readable source, or another one, is only a fallback: if it
// comes before a device on internal speakers, the later one is still returned.
std::optional<std::string> CoreAudioOutput::builtInSpeakersUID() {
    std::vector<AudioObjectID> devices;
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0}, &devices) !=
        noErr)
        return std::nullopt;
    std::optional<std::string> fallback;
    for (AudioObjectID device : devices) {
        std::uint32_t transport = 0;
        if (!readUInt32(device, {kAudioDevicePropertyTransportType, kAudioObjectPropertyScopeGlobal, 0}, transport) ||
            transport != kAudioDeviceTransportTypeBuiltIn)
            continue;
        // No output streams means an input-only device, such as a built-in microphone.
        std::uint32_t streamBytes = 0;
        if (AudioObjectGetPropertyDataSize(device, {kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput, 0}, &streamBytes) != noErr ||
            streamBytes == 0)
            continue;
        if (!AudioObjectHasProperty(device, muteAddress)) continue;
        const auto uid = SoundDevices::uid(device);
        if (!uid) continue;
        std::uint32_t source = 0;
        const AudioObjectPropertyAddress sourceAddress{kAudioDevicePropertyDataSource, kAudioObjectPropertyScopeOutput, 0};
        if (AudioObjectHasProperty(device, sourceAddress) && readUInt32(device, sourceAddress, source)) {
            if (source == kDataSourceInternalSpeakers) return uid;
            if (source == kDataSourceHeadphones) continue;
        }
        if (!fallback) fallback = uid;
    }
    return fallback;
}

// Empty means unknown, which differs from not muted. Callers compare with an explicit true or
// false, so an unknown state leads to no change.
std::optional<bool> CoreAudioOutput::isMuted(const std::string& deviceUID) {
    const AudioObjectID device = SoundDevices::device(deviceUID);
    if (device == kAudioObjectUnknown || !AudioObjectHasProperty(device, muteAddress)) return std::nullopt;
    std::uint32_t value = 0;
    if (!readUInt32(device, muteAddress, value)) return std::nullopt;
    return value != 0;
}

bool CoreAudioOutput::setMuted(bool muted, const std::string& deviceUID) {
    const AudioObjectID device = SoundDevices::device(deviceUID);
    if (device == kAudioObjectUnknown || !AudioObjectHasProperty(device, muteAddress)) return false;
    // A device can report its mute state without letting it be set, so having the property is not
    // enough.
    bool settable = false;
    if (AudioObjectIsPropertySettable(device, muteAddress, &settable) != noErr || !settable) return false;
    return AudioObjectSetPropertyData(device, muteAddress, std::uint32_t(muted ? 1 : 0)) == noErr;
}

QuietCloseController::QuietCloseController(std::shared_ptr<QuietCloseAudio> audio, std::shared_ptr<Preferences::Defaults> defaults)
    : audio(audio ? std::move(audio) : std::make_shared<CoreAudioOutput>()), defaults_(std::move(defaults)) {}

QuietCloseController::~QuietCloseController() { pendingMute_.cancel(); }

std::shared_ptr<Preferences::Defaults> QuietCloseController::defaults() const {
    return defaults_ ? defaults_ : Preferences::Defaults::standard();
}

void QuietCloseController::write(const std::string& line) const {
    if (log) log(line);
    else DiagnosticLog::log(line);
}

void QuietCloseController::lidClosed(bool armed, double delay) {
    if (!defaults()->value(enabledKey) || !armed) return;
    // A repeated close starts the delay over instead of leaving two timers.
    pendingMute_.cancel();
    if (delay <= 0) {
        muteNow();
        return;
    }
    // The callback holds a bare this. The weak token expires with the controller, so a callback
    // that runs afterwards returns before touching it.
    std::weak_ptr<bool> alive = alive_;
    pendingMute_ = Dispatch::Timer::once(Dispatch::Queue::main(), delay, [this, alive] {
        if (!alive.lock()) return;
        pendingMute_.cancel();
        muteNow();
    });
}

void QuietCloseController::muteNow() {
    auto store = defaults();
    const auto target = store->value(speakersOnlyKey) ? audio->builtInSpeakersUID() : audio->defaultOutputUID();
    if (!target) return;
    // An owed unmute is never overwritten.
    if (store->stringForKey(mutedDeviceKey.name)) return;
    // The switch is read again because it may have been turned off during the delay. Only an
    // output known to be unmuted is muted, so restore never undoes a mute the user had set.
    if (!store->value(enabledKey) || audio->isMuted(*target) != std::optional<bool>(false)) return;
    // Stored before muting, so that an exit in between cannot leave a muted device without a
    // record. If muting fails, the record is taken back.
    store->set(mutedDeviceKey, *target);
    if (audio->setMuted(true, *target)) {
        write("quiet close: muted output");
    } else {
        store->removeObject(mutedDeviceKey.name);
    }
}

void QuietCloseController::restore(const std::string& reason) {
    // Drops a mute still waiting for its delay, even when nothing is owed; otherwise it would
    // strike after the restore.
    pendingMute_.cancel();
    auto store = defaults();
    const auto owed = store->stringForKey(mutedDeviceKey.name);
    if (!owed) return;
    // Removed first, so that the unmute is tried once.
    store->removeObject(mutedDeviceKey.name);
    // If the user has unmuted the device meanwhile, or it is gone, the debt ends here without a
    // change.
    if (audio->isMuted(*owed) != std::optional<bool>(true)) return;
    if (audio->setMuted(false, *owed)) {
        write("quiet close: restored output (" + reason + ")");
    } else {
        write("quiet close: unmute FAILED (" + reason + "); the output stays muted");
    }
}

std::shared_ptr<InlineSentence> quietCloseSentence(Preferences::Defaults& defaults) {
    auto choice = std::make_shared<InlineChoice>(
        std::vector<std::string>{localized("your Mac's sound output is muted"), localized("only your Mac's built-in speakers are muted")},
        defaults.value(QuietCloseController::speakersOnlyKey) ? 1 : 0, localized("What is muted"));
    // The choice must not keep the preferences alive. shared_from_this requires that the caller's
    // object is already owned by a shared_ptr.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    choice->onChange = [weakDefaults](int index) {
        if (auto store = weakDefaults.lock()) store->set(QuietCloseController::speakersOnlyKey, index == 1);
    };
    return std::make_shared<InlineSentence>(
        std::vector<InlineSlot>{InlineSlot::choice(choice)},
        [] {
            return localized(quietCloseSummary);
        });
}
