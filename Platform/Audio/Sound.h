#pragma once

// A sound loaded from a file and played at a volume relative to the output
// volume, as the application kit's sound class does it. The simulated Mac
// plays nothing aloud: each playback is recorded (sound name, volume, the
// default output device) in its state and trace, and a sound counts as
// playing until its duration has passed on the awake clock or it is stopped.
//
//   auto sound = Sound::load(bundle / "Resources/close-sound-shell.m4a");
//   sound->setVolume(0.7f);
//   sound->play();
//
// Files are MPEG-4 audio (an "ftyp" box first, the duration from "mvhd").

#include "Platform/Sim/Control.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Sound : public std::enable_shared_from_this<Sound> {
public:
    // Reads the whole file now (not by reference); nothing when it is missing,
    // unreadable or no sound file.
    static std::shared_ptr<Sound> load(const std::filesystem::path& file);

    // The file's name without its extension ("close-sound-shell").
    const std::string& name() const { return name_; }
    double duration() const { return duration_; }

    // 0...1 of the output volume; values outside are limited.
    void setVolume(float volume);
    float volume() const { return volume_; }

    // Starts from the beginning (a sound already playing restarts). False when
    // the system refuses it (failure point "sound.play").
    [[nodiscard]] bool play();
    void stop();
    bool isPlaying() const;
    // Seconds into the sound; 0 when not playing.
    double currentTime() const;

private:
    Sound(std::string name, double duration) : name_(std::move(name)), duration_(duration) {}
    double elapsed() const;

    std::string name_;
    double duration_ = 0;
    float volume_ = 1;
    std::optional<double> startedAt_;  // awake seconds
    std::uint64_t playback_ = 0;
};

// The simulated Mac's side: what was played.
namespace SoundSim {

struct Playback {
    std::uint64_t serial = 0;
    std::string name;
    float volume = 1;
    std::string device;  // the default output's UID at the start; empty: none
    double duration = 0;
    double startedAt = 0;  // awake seconds
    bool stopped = false;
    bool operator==(const Playback&) const = default;
};

// The playbacks in order, the latest last (the machine keeps the last 20).
std::vector<Playback> history();
Sim::Control::Result clearHistory();

// Makes the playbacks part of `quillmoor-sim status`.
void registerWithSimulatedMac();

}  // namespace SoundSim
