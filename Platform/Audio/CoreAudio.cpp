/*
 * Plays the sound hardware of a simulated Mac from one stored list of output devices. The calls in
 * AudioSim change that list for the simulation, and the property calls in CoreAudio read and write
 * it as a program would. Both sides turn the machine's "audio" section into a State, work on that
 * copy inside a transaction, and store it again when something changed. Changes to the device
 * list, default output, volume, mute and data source also post an "audio" event, which the
 * listeners at the end filter by selector.
 */
#include "Platform/Audio/CoreAudio.h"

#include "Platform/Sim/Events.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Sim/TypedSection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace CoreAudio {

// The highest byte comes out first, so 0x61626320 gives "abc " with its trailing space kept.
std::string fourCCText(std::uint32_t code) {
    std::string out(4, ' ');
    for (int i = 0; i < 4; ++i) out[size_t(i)] = char((code >> (24 - 8 * i)) & 0xFF);
    return out;
}

}  // namespace CoreAudio

namespace AudioSim {

namespace {

using Json = Sim::Json;
using namespace CoreAudio;
constexpr const char* sectionName = "audio";

// Absent optionals are written as null, which fromJson reads back as absent. Volume elements
// become text keys, because the keys of a JSON object are strings.
Json toJson(const Device& d) {
    Json j = Json::object();
    j["id"] = d.id;
    j["uid"] = d.uid;
    j["name"] = d.name;
    j["transport"] = d.transport;
    j["outputStreams"] = d.outputStreams;
    Json volumes = Json::object();
    for (const auto& [element, v] : d.volumes) volumes[std::to_string(element)] = {{"scalar", v.scalar}, {"settable", v.settable}};
    j["volumes"] = volumes;
    j["preferredStereo"] = d.preferredStereo ? Json::array({(*d.preferredStereo)[0], (*d.preferredStereo)[1]}) : Json();
    j["mute"] = d.mute ? Json(*d.mute) : Json();
    j["muteSettable"] = d.muteSettable;
    j["dataSource"] = d.dataSource ? Json(*d.dataSource) : Json();
    j["running"] = d.running;
    j["failingReads"] = d.failingReads;
    j["failingWrites"] = d.failingWrites;
    return j;
}

// Missing fields take the defaults given here, so a section that holds just part of a device still
// loads.
Device fromJson(const Json& j) {
    Device d;
    d.id = j.value("id", 0u);
    d.uid = j.value("uid", "");
    d.name = j.value("name", "");
    d.transport = j.value("transport", "bltn");
    d.outputStreams = j.value("outputStreams", 0);
    // Turns the text keys back into element numbers. std::stoul throws on a key that holds no
    // number, so the keys must be written the way toJson writes them.
    if (j.contains("volumes") && j["volumes"].is_object())
        for (const auto& [key, v] : j["volumes"].items())
            d.volumes[std::uint32_t(std::stoul(key))] = {v.value("scalar", 0.0f), v.value("settable", true)};
    if (j.contains("preferredStereo") && j["preferredStereo"].is_array() && j["preferredStereo"].size() == 2)
        d.preferredStereo = std::array<std::uint32_t, 2>{j["preferredStereo"][0].get<std::uint32_t>(), j["preferredStereo"][1].get<std::uint32_t>()};
    // Absent and 0 differ: absent means the device has no mute control, 0 means it has one and is
    // not muted.
    d.mute = j.contains("mute") && j["mute"].is_number() ? std::optional<std::uint32_t>(j["mute"].get<std::uint32_t>()) : std::nullopt;
    d.muteSettable = j.value("muteSettable", true);
    d.dataSource = j.contains("dataSource") && j["dataSource"].is_string() ? std::optional<std::string>(j["dataSource"].get<std::string>()) : std::nullopt;
    d.running = j.value("running", false);
    if (j.contains("failingReads")) d.failingReads = j["failingReads"].get<std::set<std::string>>();
    if (j.contains("failingWrites")) d.failingWrites = j["failingWrites"].get<std::set<std::string>>();
    return d;
}

Json toJson(const State& s) {
    Json list = Json::array();
    for (const auto& d : s.devices) list.push_back(toJson(d));
    return {{"devices", list}, {"defaultOutput", s.defaultOutput}, {"nextID", s.nextID}};
}

// A section without "devices" counts as nothing stored and gives the factory state. An empty list
// counts as stored, so a machine whose devices were all removed stays without any.
State fromJson(const Json& section, bool& present) {
    present = section.is_object() && section.contains("devices");
    if (!present) return factoryState();
    State s;
    for (const auto& j : section["devices"]) s.devices.push_back(fromJson(j));
    // 0 stands for no default output.
    s.defaultOutput = section.value("defaultOutput", 0u);
    s.nextID = section.value("nextID", 80u);
    return s;
}

// A machine without the section passes a null value on, which fromJson answers with the factory
// state.
State stateIn(const Sim::MachineState& m) {
    const Json* section = m.findSection(sectionName);
    bool present = false;
    return fromJson(section ? *section : Json(), present);
}

// The pointer goes into the vector of `s`, so it holds only while that State lives and no device
// is added or removed. The same goes for findUID.
Device* find(State& s, AudioObjectID id) {
    for (auto& d : s.devices)
        if (d.id == id) return &d;
    return nullptr;
}

Device* findUID(State& s, const std::string& uid) {
    for (auto& d : s.devices)
        if (d.uid == uid) return &d;
    return nullptr;
}

// Ties the section's name to its reader, its writer and its starting state; snapshot and change
// both work through it.
const Sim::TypedSection<State> typed{sectionName, stateIn, toJson, factoryState};

// Runs `change` on the sound state as one transaction of the machine; the
// state is stored again when `change` answers done.
Result change(const std::function<Result(State&, Sim::Transaction&)>& body) {
    registerWithSimulatedMac();
    return typed.change(body);
}

// Builds the key under which a fault is stored: the code without trailing spaces, then the element
// unless it is 0. The code 'volm' with element 2 gives "volm/2", and with element 0 just "volm".
std::string propertyKey(std::uint32_t selector, std::uint32_t element) {
    std::string key = fourCCText(selector);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    return element ? key + "/" + std::to_string(element) : key;
}

// A fault without an element covers all of them: "volm" also fails element 2, while "volm/2" fails
// that element alone and leaves element 0 working.
bool failing(const std::set<std::string>& set, std::uint32_t selector, std::uint32_t element) {
    return set.count(propertyKey(selector, element)) || (element && set.count(propertyKey(selector, 0)));
}

// Gives three decimals, so 0.5 becomes "0.500". A volume from 0 to 1 fits the buffer with room to
// spare, and snprintf would cut a longer text.
std::string volumeText(float v) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", double(v));
    return text;
}

// Reads through fromJson, so a machine with nothing stored is described with the factory speakers.
std::vector<std::string> describe(const Json& section) {
    bool present = false;
    State s = fromJson(section, present);
    std::vector<std::string> lines;
    for (const auto& d : s.devices) {
        std::string line = "output " + std::to_string(d.id) + " \"" + d.name + "\" uid " + d.uid + " (" + d.transport + ")";
        if (d.id == s.defaultOutput) line += ", default";
        if (d.volumes.empty()) line += ", no volume control";
        // Element 0 prints as "volume 0.500", element 1 as "volume[1] 0.500".
        for (const auto& [element, v] : d.volumes)
            line += ", volume" + (element ? "[" + std::to_string(element) + "]" : std::string()) + " " + volumeText(v.scalar) +
                    (v.settable ? "" : " fixed");
        line += d.mute ? (*d.mute ? ", muted" : ", unmuted") : ", no mute control";
        // Two codes get a readable name; another one is printed as it is stored.
        if (d.dataSource) line += *d.dataSource == "hdpn" ? ", headphones" : *d.dataSource == "ispk" ? ", speakers" : ", source " + *d.dataSource;
        if (d.running) line += ", playing";
        if (d.outputStreams == 0) line += ", no output streams";
        for (const auto& f : d.failingReads) line += ", read " + f + " FAILS";
        for (const auto& f : d.failingWrites) line += ", write " + f + " FAILS";
        lines.push_back(line);
    }
    if (lines.empty()) lines.push_back("no sound output devices");
    // Separate from the line above: devices can be there with none of them the default, and an
    // empty list with default 0 gives both lines.
    if (s.defaultOutput == 0) lines.push_back("no default output");
    return lines;
}

// The listeners below compare the selector alone; the object travels along to tell which device,
// or the system object, the change belongs to.
void postChange(Sim::Transaction& t, std::uint32_t selector, AudioObjectID object) {
    t.post("audio", {{"selector", selector}, {"object", object}});
}

}  // namespace

Device builtInSpeakers() {
    Device d;
    d.id = 73;
    d.uid = "BuiltInSpeakerDevice";
    d.name = "MacBook Pro Speakers";
    d.transport = "bltn";
    d.outputStreams = 1;
    // The one volume sits on element 0, so a read of element 1 or 2 finds no such property on this
    // device.
    d.volumes[0] = {0.5f, true};
    // Set to 0 rather than left absent, which gives the device a mute control that is off.
    d.mute = 0;
    d.dataSource = "ispk";
    return d;
}

State factoryState() {
    State s;
    s.devices.push_back(builtInSpeakers());
    // Must equal the id set in builtInSpeakers, or the default output would name no device.
    s.defaultOutput = 73;
    return s;
}

// The static makes the registration happen once, on the first call. The entry points call this
// themselves, so no set-up call has to come before them.
void registerWithSimulatedMac() {
    static const Sim::SectionRegistration registration(sectionName, {nullptr, nullptr, describe});
}

State snapshot() {
    registerWithSimulatedMac();
    return typed.snapshot();
}

// Returns a copy, so later changes of the machine do not show in it; empty when no device has this
// uid.
std::optional<Device> device(const std::string& uid) {
    State s = snapshot();
    if (auto* d = findUID(s, uid)) return *d;
    return std::nullopt;
}

// The caller's id is overwritten with a free one, which is the result. An empty uid or one already
// in use gives an empty result, because the other calls find a device by its uid and need it to be
// unique.
std::optional<AudioObjectID> addDevice(Device device, bool makeDefault) {
    std::optional<AudioObjectID> out;
    change([&](State& s, Sim::Transaction& t) {
        if (device.uid.empty() || findUID(s, device.uid)) return Result::invalid;
        while (find(s, s.nextID)) ++s.nextID;
        // nextID is stored past the id just given, so that id is not handed out again after the
        // device is removed. With nextID 80 and a device 80 already there, the new one gets 81 and
        // nextID becomes 82.
        device.id = s.nextID++;
        s.devices.push_back(device);
        t.traceSim("audio device add", device.uid + " as " + std::to_string(device.id));
        postChange(t, kAudioHardwarePropertyDevices, kAudioObjectSystemObject);
        // The device is in the list before it becomes the default, and the events are posted in
        // the same order.
        if (makeDefault) {
            s.defaultOutput = device.id;
            postChange(t, kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectSystemObject);
        }
        out = device.id;
        return Result::done;
    });
    return out;
}

Result removeDevice(const std::string& uid) {
    return change([&](State& s, Sim::Transaction& t) {
        Device* d = findUID(s, uid);
        if (!d) return Result::notFound;
        // Copied out first, because erasing shifts the vector and `d` then no longer points at
        // this device.
        const AudioObjectID id = d->id;
        std::erase_if(s.devices, [&](const Device& x) { return x.id == id; });
        t.traceSim("audio device remove", uid);
        postChange(t, kAudioHardwarePropertyDevices, kAudioObjectSystemObject);
        if (s.defaultOutput == id) {
            // As when headphones go: the output falls back to the first device left.
            s.defaultOutput = s.devices.empty() ? 0 : s.devices.front().id;
            // Posted as well when the last device went and the default became 0.
            postChange(t, kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectSystemObject);
        }
        return Result::done;
    });
}

// An empty uid asks for no default output, stored as id 0. Asking for what is already set posts no
// event.
Result setDefaultOutput(const std::string& uid) {
    return change([&](State& s, Sim::Transaction& t) {
        AudioObjectID id = 0;
        if (!uid.empty()) {
            Device* d = findUID(s, uid);
            if (!d) return Result::notFound;
            id = d->id;
        }
        if (s.defaultOutput == id) return Result::unchanged;
        s.defaultOutput = id;
        t.traceSim("audio default", uid.empty() ? "none" : uid);
        postChange(t, kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectSystemObject);
        return Result::done;
    });
}

namespace {

// Runs `body` on the device `uid` as one change of the sound state.
Result changeDevice(const std::string& uid, const std::function<Result(Device*, Sim::Transaction&)>& body) {
    return change([&](State& s, Sim::Transaction& t) {
        Device* d = findUID(s, uid);
        // An unknown uid ends here, so the bodies below can use the pointer without a check.
        if (!d) return Result::notFound;
        return body(d, t);
    });
}

}  // namespace

// Does not look at `settable`, so a fixed volume moves too; AudioObjectSetPropertyData refuses
// that.
Result setVolume(const std::string& uid, std::uint32_t element, float scalar) {
    return changeDevice(uid, [&](Device* d, Sim::Transaction& t) {
        auto it = d->volumes.find(element);
        // The range test is negated so that NaN, which fails both comparisons, is refused too. A
        // value such as 1.2 is invalid here, whereas the property call clamps it to 1.
        if (it == d->volumes.end() || !(scalar >= 0 && scalar <= 1)) return Result::invalid;
        it->second.scalar = scalar;
        t.traceSim("audio volume", uid + (element ? "[" + std::to_string(element) + "]" : std::string()) + " " + volumeText(scalar));
        // Posted even when the volume is the one already set, unlike the mute below.
        postChange(t, kAudioDevicePropertyVolumeScalar, d->id);
        return Result::done;
    });
}

Result setMute(const std::string& uid, bool muted) {
    return changeDevice(uid, [&](Device* d, Sim::Transaction& t) {
        if (!d->mute) return Result::invalid;
        // Any stored number other than 0 counts as muted.
        if ((*d->mute != 0) == muted) return Result::unchanged;
        d->mute = muted ? 1 : 0;
        t.traceSim(muted ? "audio mute" : "audio unmute", uid);
        postChange(t, kAudioDevicePropertyMute, d->id);
        return Result::done;
    });
}

// nullopt takes the data source away, after which hasIn no longer reports the property for this
// device.
Result setDataSource(const std::string& uid, std::optional<std::string> source) {
    return changeDevice(uid, [&](Device* d, Sim::Transaction& t) {
        if (d->dataSource == source) return Result::unchanged;
        d->dataSource = source;
        t.traceSim("audio source", uid + " " + source.value_or("none"));
        postChange(t, kAudioDevicePropertyDataSource, d->id);
        return Result::done;
    });
}

// Programs see this as 1 or 0 under kAudioDevicePropertyDeviceIsRunningSomewhere.
Result setRunning(const std::string& uid, bool running) {
    return changeDevice(uid, [&](Device* d, Sim::Transaction& t) {
        if (d->running == running) return Result::unchanged;
        d->running = running;
        t.traceSim(running ? "audio play" : "audio stop", uid);
        return Result::done;
    });
}

// `property` is stored as given and must have the form propertyKey builds, such as "volm" or
// "volm/1"; no access matches anything else.
Result setFailing(const std::string& uid, bool write, const std::string& property, bool fails) {
    return changeDevice(uid, [&](Device* d, Sim::Transaction& t) {
        auto& set = write ? d->failingWrites : d->failingReads;
        // Both insert and erase tell whether the set really changed, so setting a fault twice or
        // healing one that is not there answers unchanged.
        const bool changed = fails ? set.insert(property).second : set.erase(property) > 0;
        if (!changed) return Result::unchanged;
        t.traceSim("audio fail", uid + (write ? " write " : " read ") + property + (fails ? "" : " healed"));
        return Result::done;
    });
}

}  // namespace AudioSim

namespace CoreAudio {

namespace {

using AudioSim::Device;
using AudioSim::State;

// One read or write of a property against the stored state. `body` sees the
// object (the system object is `nullptr`) and answers the status.
// Faults apply to reading or writing a value; asking whether a property is
// settable or how large it is never fails on its own.
OSStatus access(AudioObjectID object, const AudioObjectPropertyAddress& address, bool write,
                const std::function<OSStatus(State&, Device*, Sim::Transaction&, bool& changed)>& body, bool valueAccess = true) {
    AudioSim::registerWithSimulatedMac();
    OSStatus status = kAudioHardwareUnspecifiedError;
    // A read changes nothing and answers from the machine as last saved,
    // without waiting on a change another program has under way.
    const auto run = [&](Sim::Transaction& t) {
        // Set again at the start, so that no answer from an earlier run could remain if the
        // transaction ran this more than once.
        status = kAudioHardwareUnspecifiedError;
        const Sim::Json* section = t.state.findSection("audio");
        bool present = false;
        State s = AudioSim::fromJson(section ? *section : Sim::Json(), present);
        Device* d = nullptr;
        if (object != kAudioObjectSystemObject) {
            d = AudioSim::find(s, object);
            // An unknown ID is told apart before faults are looked at, so it gives the bad object
            // error even while a failure point is set.
            if (!d) {
                status = kAudioHardwareBadObjectError;
                return;
            }
            const auto& set = write ? d->failingWrites : d->failingReads;
            // The device's own faults come before the machine's failure points, so a call stopped
            // here does not take one of those.
            if (valueAccess && AudioSim::failing(set, address.mSelector, address.mElement)) {
                status = kAudioHardwareUnspecifiedError;
                return;
            }
        }
        // This one applies to the system object too, which has no fault sets of its own.
        if (auto code = valueAccess ? t.takeFailure(write ? "audio.write" : "audio.read") : std::nullopt) {
            status = *code;
            return;
        }
        bool changed = false;
        status = body(s, d, t, changed);
        // The body worked on a copy. Unless it set `changed`, that copy is dropped, so a refused
        // write leaves the section as it was.
        if (changed) t.state.section("audio") = AudioSim::toJson(s);
    };
    const bool ok = write ? Sim::transact(run) : Sim::readTransact(run);
    // A transaction that did not succeed overrides the body's answer, even when that was noErr.
    return ok ? status : kAudioHardwareUnspecifiedError;
}

// Decides which properties an object has; a null device stands for the system object. The property
// calls use it to tell a property that is not there from one that is there but cannot be used in
// the way asked.
bool hasIn(const State& s, const Device* d, const AudioObjectPropertyAddress& a) {
    if (!d) {
        return a.mSelector == kAudioHardwarePropertyDevices || a.mSelector == kAudioHardwarePropertyDefaultOutputDevice ||
               a.mSelector == kAudioHardwarePropertyTranslateUIDToDevice;
    }
    (void)s;
    const bool output = a.mScope == kAudioObjectPropertyScopeOutput;
    switch (a.mSelector) {
    case kAudioDevicePropertyDeviceUID:
    case kAudioDevicePropertyTransportType:
    // These describe the device as a whole: the scope does not matter, but the element must be 0.
    case kAudioDevicePropertyDeviceIsRunningSomewhere: return a.mElement == 0;
    // Reported even for a device without streams; the data size then tells that there are none.
    case kAudioDevicePropertyStreams: return true;
    // Depends on the element: a device with volumes on 1 and 2 has none on 0, so a caller has to
    // ask for each channel.
    case kAudioDevicePropertyVolumeScalar: return output && d->volumes.count(a.mElement);
    case kAudioDevicePropertyMute: return output && a.mElement == 0 && d->mute.has_value();
    case kAudioDevicePropertyDataSource: return output && a.mElement == 0 && d->dataSource.has_value();
    case kAudioDevicePropertyPreferredChannelsForStereo: return output && d->preferredStereo.has_value();
    default: return false;
    }
}

// Pads or cuts the text to four characters, so "usb" becomes the code 'usb '. Data sources such as
// "hdpn" go through it as well.
std::uint32_t transportCode(const std::string& text) {
    std::string t = text;
    t.resize(4, ' ');
    return fourCC({t[0], t[1], t[2], t[3], 0});
}

}  // namespace

bool AudioObjectHasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    bool has = false;
    // Asking never fails on its own; an unknown object has nothing.
    AudioSim::registerWithSimulatedMac();
    // Works on a snapshot instead of going through access, so neither stored faults nor failure
    // points are consulted.
    auto m = Sim::snapshot();
    // The answer has no room for an error, so a machine that cannot be read counts as not having
    // the property.
    if (!m) return false;
    State s = AudioSim::stateIn(*m);
    Device* d = object == kAudioObjectSystemObject ? nullptr : AudioSim::find(s, object);
    if (object != kAudioObjectSystemObject && !d) return false;
    has = hasIn(s, d, address);
    return has;
}

OSStatus AudioObjectIsPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address, bool* settable) {
    return access(object, address, false, [&](State& s, Device* d, Sim::Transaction&, bool&) -> OSStatus {
        if (!hasIn(s, d, address)) return kAudioHardwareUnknownPropertyError;
        // Stays false for a property without a line below, which makes it read-only.
        bool value = false;
        // hasIn has already found this element, so the lookup adds no new control.
        if (d && address.mSelector == kAudioDevicePropertyVolumeScalar) value = d->volumes[address.mElement].settable;
        if (d && address.mSelector == kAudioDevicePropertyMute) value = d->muteSettable;
        if (!d && address.mSelector == kAudioHardwarePropertyDefaultOutputDevice) value = true;
        if (settable) *settable = value;
        return noErr;
    }, false);
}

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t* size) {
    return access(object, address, false, [&](State& s, Device* d, Sim::Transaction&, bool&) -> OSStatus {
        if (!hasIn(s, d, address)) return kAudioHardwareUnknownPropertyError;
        // Four bytes unless a case below says otherwise. The device list takes four for each ID,
        // so three devices give 12 and none gives 0.
        std::uint32_t bytes = 4;
        if (!d && address.mSelector == kAudioHardwarePropertyDevices) bytes = std::uint32_t(4 * s.devices.size());
        // Two output streams give 8 in the output or global scope and 0 in another one, so a size
        // above 0 marks a device that can play. A negative count is taken as 0.
        if (d && address.mSelector == kAudioDevicePropertyStreams)
            bytes = address.mScope == kAudioObjectPropertyScopeOutput || address.mScope == kAudioObjectPropertyScopeGlobal
                        ? std::uint32_t(4 * std::max(d->outputStreams, 0))
                        : 0;
        // Two 32-bit channel numbers, left and right.
        if (d && address.mSelector == kAudioDevicePropertyPreferredChannelsForStereo) bytes = 8;
        if (size) *size = bytes;
        return noErr;
    }, false);
}

// The overloads differ by the type of the value. A property the object lacks gives the unknown
// property error; one that exists but is not read as this type gives the illegal operation error.
// A null `value` is allowed and still gets the status.
OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t* value) {
    return access(object, address, false, [&](State& s, Device* d, Sim::Transaction&, bool&) -> OSStatus {
        if (!hasIn(s, d, address)) return kAudioHardwareUnknownPropertyError;
        // The mute and the data source are read below without a check, because hasIn let them
        // through only when they are set.
        std::uint32_t v = 0;
        if (!d && address.mSelector == kAudioHardwarePropertyDefaultOutputDevice) v = s.defaultOutput;
        else if (d && address.mSelector == kAudioDevicePropertyTransportType) v = transportCode(d->transport);
        else if (d && address.mSelector == kAudioDevicePropertyMute) v = *d->mute;
        else if (d && address.mSelector == kAudioDevicePropertyDataSource) v = transportCode(*d->dataSource);
        else if (d && address.mSelector == kAudioDevicePropertyDeviceIsRunningSomewhere) v = d->running ? 1 : 0;
        else return kAudioHardwareIllegalOperationError;
        if (value) *value = v;
        return noErr;
    });
}

OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, float* value) {
    return access(object, address, false, [&](State& s, Device* d, Sim::Transaction&, bool&) -> OSStatus {
        if (!hasIn(s, d, address)) return kAudioHardwareUnknownPropertyError;
        if (!d || address.mSelector != kAudioDevicePropertyVolumeScalar) return kAudioHardwareIllegalOperationError;
        if (value) *value = d->volumes[address.mElement].scalar;
        return noErr;
    });
}

OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, std::string* value) {
    return access(object, address, false, [&](State& s, Device* d, Sim::Transaction&, bool&) -> OSStatus {
        if (!hasIn(s, d, address)) return kAudioHardwareUnknownPropertyError;
        if (!d || address.mSelector != kAudioDevicePropertyDeviceUID) return kAudioHardwareIllegalOperationError;
        if (value) *value = d->uid;
        return noErr;
    });
}

OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, std::vector<AudioObjectID>* value) {
    return access(object, address, false, [&](State& s, Device* d, Sim::Transaction&, bool&) -> OSStatus {
        if (!hasIn(s, d, address)) return kAudioHardwareUnknownPropertyError;
        if (d || address.mSelector != kAudioHardwarePropertyDevices) return kAudioHardwareIllegalOperationError;
        if (value) {
            // Old content is dropped first. The IDs keep the stored order, so the first one is the
            // device that removeDevice falls back to.
            value->clear();
            for (const auto& x : s.devices) value->push_back(x.id);
        }
        return noErr;
    });
}

OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, std::array<std::uint32_t, 2>* value) {
    return access(object, address, false, [&](State& s, Device* d, Sim::Transaction&, bool&) -> OSStatus {
        if (!hasIn(s, d, address)) return kAudioHardwareUnknownPropertyError;
        if (!d || address.mSelector != kAudioDevicePropertyPreferredChannelsForStereo) return kAudioHardwareIllegalOperationError;
        // Set for certain, since hasIn asks for it.
        if (value) *value = *d->preferredStereo;
        return noErr;
    });
}

OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, const std::string& qualifier,
                                    AudioObjectID* device) {
    return access(object, address, false, [&](State& s, Device* d, Sim::Transaction&, bool&) -> OSStatus {
        if (d || address.mSelector != kAudioHardwarePropertyTranslateUIDToDevice) return kAudioHardwareUnknownPropertyError;
        // An unknown UID is not an error: the status is noErr and the ID kAudioObjectUnknown, so a
        // caller must look at the ID too.
        const Device* found = AudioSim::findUID(s, qualifier);
        if (device) *device = found ? found->id : kAudioObjectUnknown;
        return noErr;
    });
}

OSStatus AudioObjectSetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t value) {
    return access(object, address, true, [&](State& s, Device* d, Sim::Transaction& t, bool& changed) -> OSStatus {
        if (!hasIn(s, d, address)) return kAudioHardwareUnknownPropertyError;
        if (!d || address.mSelector != kAudioDevicePropertyMute) return kAudioHardwareIllegalOperationError;
        // A fixed mute can be read but not written; the refusal comes before anything is touched.
        if (!d->muteSettable) return kAudioHardwareIllegalOperationError;
        // Any value but 0 is stored as 1, so 5 reads back as 1.
        d->mute = value ? 1 : 0;
        // Without this, access would drop the edit.
        changed = true;
        t.traceCall("AudioObjectSetPropertyData", "device " + d->uid + " mute " + std::to_string(value ? 1 : 0), "noErr");
        AudioSim::postChange(t, kAudioDevicePropertyMute, d->id);
        return noErr;
    });
}

OSStatus AudioObjectSetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, float value) {
    return access(object, address, true, [&](State& s, Device* d, Sim::Transaction& t, bool& changed) -> OSStatus {
        if (!hasIn(s, d, address)) return kAudioHardwareUnknownPropertyError;
        if (!d || address.mSelector != kAudioDevicePropertyVolumeScalar) return kAudioHardwareIllegalOperationError;
        // A reference into the device, so that setting the scalar below reaches the state that
        // access stores.
        auto& control = d->volumes[address.mElement];
        if (!control.settable) return kAudioHardwareIllegalOperationError;
        // NaN becomes 0 first, because std::clamp would hand it back unchanged. After that 1.4
        // becomes 1 and -0.2 becomes 0.
        control.scalar = std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, 1.0f);
        changed = true;
        // Traces the value as stored, so a request for 1.4 shows as "1.000".
        t.traceCall("AudioObjectSetPropertyData",
                    "device " + d->uid + " volume" + (address.mElement ? "[" + std::to_string(address.mElement) + "]" : std::string()) + " " +
                        AudioSim::volumeText(control.scalar),
                    "noErr");
        AudioSim::postChange(t, kAudioDevicePropertyVolumeScalar, d->id);
        return noErr;
    });
}

namespace {

// One registration. The object, the selector and the block together identify it for removal, and
// events arrive for as long as its observer lives.
struct Listener {
    AudioObjectID object;
    std::uint32_t selector;
    // The owning reference; the observer's callback holds only a weak one.
    AudioObjectPropertyListenerBlock block;
    std::unique_ptr<Sim::KindObserver> observer;
};

// Guards the list that listeners() returns; hold it for every use of that list.
std::mutex listenersMutex;
// Made with new and not deleted, so the list is still there while other static objects are
// destroyed at exit.
std::vector<std::unique_ptr<Listener>>& listeners() {
    static auto* list = new std::vector<std::unique_ptr<Listener>>();
    return *list;
}

}  // namespace

OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& address, Dispatch::Queue queue,
                                             AudioObjectPropertyListenerBlock block) {
    if (!block) return kAudioHardwareIllegalOperationError;
    // Listeners are taken on the system object alone; a device ID is refused here even when the
    // device exists.
    if (object != kAudioObjectSystemObject) return kAudioHardwareBadObjectError;
    std::optional<int32_t> refused;
    // Asked before anything is built, so a refusal leaves no listener behind.
    Sim::transact([&](Sim::Transaction& t) { refused = t.takeFailure("audio.listen"); });
    if (refused) return *refused;
    auto listener = std::make_unique<Listener>();
    listener->object = object;
    listener->selector = address.mSelector;
    listener->block = block;
    // Weak, so that an event arriving after the removal does not keep the block alive and finds
    // nothing to call once its owners have let go.
    std::weak_ptr<std::function<void()>> weak = block;
    const std::uint32_t selector = address.mSelector;
    listener->observer = std::make_unique<Sim::KindObserver>("audio", Sim::onQueue(std::move(queue)), [weak, selector](const Sim::Event& e) {
        // The observer hears all "audio" events, a volume change included, so those for other
        // selectors are dropped here.
        if (e.data.value("selector", 0u) != selector) return;
        // The block gets no arguments and must read the property itself. The locked pointer keeps
        // it alive while it runs, even if the listener is removed meanwhile.
        if (auto b = weak.lock()) (*b)();
    });
    // Taken late, so the mutex is not held while the observer is being built.
    std::lock_guard lock(listenersMutex);
    listeners().push_back(std::move(listener));
    return noErr;
}

// The block must be the very one that was added, since pointers are compared and an equal copy
// does not match; the queue plays no part. One call ends one registration, so a block added twice
// has to be removed twice.
OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& address, Dispatch::Queue,
                                                AudioObjectPropertyListenerBlock block) {
    std::unique_ptr<Listener> removed;
    {
        std::lock_guard lock(listenersMutex);
        auto& list = listeners();
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& l) {
            return l->object == object && l->selector == address.mSelector && l->block == block;
        });
        // Nothing matched, as when the same listener is removed a second time.
        if (it == list.end()) return kAudioHardwareIllegalOperationError;
        removed = std::move(*it);
        list.erase(it);
    }
    return noErr;  // the observer ends with `removed`, outside the lock
}

}  // namespace CoreAudio
