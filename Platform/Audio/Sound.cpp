/*
 * Loads MPEG-4 files into sounds of known length and records each accepted playback in the "sound"
 * section of the machine state. Loading keeps only the file's name and duration, since nothing is
 * heard. Playing and stopping edit the section inside a transaction, while whether a sound is
 * still running is worked out from the start time held in the object and the awake clock. The
 * serial handed out at the start ties a sound to its record, so stopping can find it later.
 */
#include "Platform/Audio/Sound.h"

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Time/Clock.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

using Json = Sim::Json;
constexpr const char* sectionName = "sound";
constexpr size_t kept = 20;

// Each byte goes through uint8_t first, since a plain char of 0x80 or more could be sign-extended
// and spill ones into the higher bytes. The caller must make sure that four bytes exist at `at`.
std::uint32_t be32(const std::string& b, size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

// The box `kind` among the boxes in [from, to); its payload's range.
std::optional<std::pair<size_t, size_t>> findBox(const std::string& b, size_t from, size_t to, const char* kind) {
    // Walks sibling boxes only: a size that counts its own 8-byte header, then a four-letter kind.
    // A nested box needs a second call on the parent's payload range.
    size_t at = from;
    while (at + 8 <= to) {
        const std::uint32_t size = be32(b, at);
        // A size of 0 would keep the walk on the same spot for ever, and one past `to` would give
        // a range outside the bytes. Either ends the search.
        if (size < 8 || at + size > to) return std::nullopt;
        if (b.compare(at + 4, 4, kind) == 0) return std::make_pair(at + 8, at + size);
        at += size;
    }
    return std::nullopt;
}

// Seconds of an MPEG-4 audio file, from its movie header; none when the
// bytes are not such a file.
std::optional<double> mpeg4Duration(const std::string& b) {
    if (b.size() < 16 || b.compare(4, 4, "ftyp") != 0) return std::nullopt;
    auto moov = findBox(b, 0, b.size(), "moov");
    if (!moov) return std::nullopt;
    auto mvhd = findBox(b, moov->first, moov->second, "mvhd");
    // The fields read below end at byte 20 of the payload: timescale at 12, duration at 16.
    if (!mvhd || mvhd->second - mvhd->first < 20) return std::nullopt;
    const size_t p = mvhd->first;
    if (std::uint8_t(b[p]) != 0) return std::nullopt;  // version 0 only
    const std::uint32_t timescale = be32(b, p + 12);
    const std::uint32_t duration = be32(b, p + 16);
    // A zero timescale would divide by zero. With 1000 units per second and a duration of 1500,
    // the result is 1.5 s.
    if (timescale == 0 || duration == 0) return std::nullopt;
    return double(duration) / double(timescale);
}

double awakeSeconds() { return double(Time::awakeNanos()) / 1e9; }

Json toJson(const SoundSim::Playback& p) {
    return {{"serial", p.serial}, {"name", p.name}, {"volume", p.volume}, {"device", p.device},
            {"duration", p.duration}, {"startedAt", p.startedAt}, {"stopped", p.stopped}};
}

SoundSim::Playback fromJson(const Json& j) {
    SoundSim::Playback p;
    p.serial = j.value("serial", std::uint64_t(0));
    p.name = j.value("name", "");
    p.volume = j.value("volume", 1.0f);
    p.device = j.value("device", "");
    p.duration = j.value("duration", 0.0);
    p.startedAt = j.value("startedAt", 0.0);
    p.stopped = j.value("stopped", false);
    return p;
}

Json& section(Sim::MachineState& state) {
    Json& s = state.objectSection(sectionName);
    Sim::arrayAt(s, "played");
    return s;
}

std::string volumeText(float v) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", double(v));
    return text;
}

std::vector<std::string> describe(const Json& s) {
    std::vector<std::string> lines;
    // The section is const here, so the missing pieces can't be created and the shape is tested
    // first. The order matters: back() needs a non-empty array.
    if (!s.is_object() || !s.contains("played") || !s["played"].is_array() || s["played"].empty()) {
        lines.push_back("sound: nothing played");
        return lines;
    }
    const auto last = fromJson(s["played"].back());
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.2f s", last.duration);
    lines.push_back("sound: last played " + last.name + " at volume " + volumeText(last.volume) + " on " +
                    (last.device.empty() ? std::string("no output") : last.device) + " (" + duration +
                    (last.stopped ? ", stopped" : "") + "), " + std::to_string(s["played"].size()) + " playback(s) kept");
    return lines;
}

}  // namespace

std::shared_ptr<Sound> Sound::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto duration = mpeg4Duration(bytes);
    if (!duration) return nullptr;
    return std::shared_ptr<Sound>(new Sound(file.stem().string(), *duration));
}

void Sound::setVolume(float volume) { volume_ = std::clamp(volume, 0.0f, 1.0f); }

bool Sound::play() {
    SoundSim::registerWithSimulatedMac();
    std::string device;
    if (auto audio = AudioSim::snapshot(); audio.defaultOutput != CoreAudio::kAudioObjectUnknown)
        for (const auto& d : audio.devices)
            if (d.id == audio.defaultOutput) device = d.uid;
    const double now = awakeSeconds();
    bool played = false;
    std::uint64_t serial = 0;
    Sim::transact([&](Sim::Transaction& t) {
        // A refusal returns before the section is touched, so no serial is used up. The object
        // keeps its earlier start time too, so a sound already playing carries on.
        if (auto code = t.takeFailure("sound.play")) {
            t.traceCall("NSSound play", name_, std::to_string(*code));
            return;
        }
        Json& s = section(t.state);
        // The counter is stored beside the list, so dropping old records or clearing the history
        // doesn't make a serial come round again.
        serial = s.value("next", std::uint64_t(1));
        s["next"] = serial + 1;
        SoundSim::Playback p{serial, name_, volume_, device, duration_, now, false};
        s["played"].push_back(toJson(p));
        while (s["played"].size() > kept) s["played"].erase(s["played"].begin());
        t.traceCall("NSSound play", name_ + " at volume " + volumeText(volume_) + " on " + (device.empty() ? "no output" : device), "0");
        played = true;
    });
    if (!played) return false;
    startedAt_ = now;
    playback_ = serial;
    return true;
}

void Sound::stop() {
    if (!startedAt_) return;
    // Must be asked before the reset, because isPlaying() depends on startedAt_. A sound that
    // already ran out is only reset, and its record stays unstopped.
    const bool wasPlaying = isPlaying();
    startedAt_.reset();
    if (!wasPlaying) return;
    const std::uint64_t serial = playback_;
    Sim::transact([&](Sim::Transaction& t) {
        // A record that has since been dropped or cleared is simply not found; the stop is traced
        // all the same.
        for (auto& p : section(t.state)["played"])
            if (p.value("serial", std::uint64_t(0)) == serial) p["stopped"] = true;
        t.traceCall("NSSound stop", name_, "0");
    });
}

double Sound::elapsed() const { return startedAt_ ? std::max(0.0, awakeSeconds() - *startedAt_) : 0.0; }

bool Sound::isPlaying() const { return startedAt_ && elapsed() < duration_; }

double Sound::currentTime() const { return isPlaying() ? elapsed() : 0.0; }

namespace SoundSim {

std::vector<Playback> history() {
    std::vector<Playback> out;
    Sim::transact([&](Sim::Transaction& t) {
        for (const auto& p : section(t.state)["played"]) out.push_back(fromJson(p));
    });
    return out;
}

Sim::Control::Result clearHistory() {
    bool ok = Sim::transact([](Sim::Transaction& t) { section(t.state)["played"] = Json::array(); });
    return ok ? Sim::Control::Result::done : Sim::Control::Result::failed;
}

void registerWithSimulatedMac() {
    // The function-local static registers once, however often play() calls this.
    static const Sim::SectionRegistration registration(sectionName, {nullptr, nullptr, describe});
}

}  // namespace SoundSim
