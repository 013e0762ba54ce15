#pragma once

// Quiet Close: the Mac is muted when its lid closes while armed, and the
// mute is handed back when the lid opens, at a disarm, at quit, and at the
// next launch after a crash. Only the mute changes, never the level, and a
// device is unmuted only when this module muted it: the owed unmute is the
// preference "quietCloseMutedDeviceUID", written before the mute.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"

class InlineSentence;

class QuietCloseAudio {
public:
    virtual ~QuietCloseAudio() = default;
    virtual std::optional<std::string> defaultOutputUID() = 0;
    virtual std::optional<std::string> builtInSpeakersUID() = 0;
    // Nothing when the device, its mute or the read is missing.
    virtual std::optional<bool> isMuted(const std::string& deviceUID) = 0;
    virtual bool setMuted(bool muted, const std::string& deviceUID) = 0;
};

class CoreAudioOutput final : public QuietCloseAudio {
public:
    std::optional<std::string> defaultOutputUID() override;
    std::optional<std::string> builtInSpeakersUID() override;
    std::optional<bool> isMuted(const std::string& deviceUID) override;
    bool setMuted(bool muted, const std::string& deviceUID) override;
};

class QuietCloseController {
public:
    static constexpr const char* moduleID = "quietClose";
    static inline const Preferences::Key<bool> enabledKey{"quietCloseEnabled", false};
    static inline const Preferences::Key<bool> speakersOnlyKey{"quietCloseSpeakersOnly", false};
    // Stored only while an unmute is owed: its presence is what counts.
    static inline const Preferences::Key<std::string> mutedDeviceKey{"quietCloseMutedDeviceUID", ""};

    // Without arguments: the sound system and the standard preferences.
    explicit QuietCloseController(std::shared_ptr<QuietCloseAudio> audio = nullptr,
                                  std::shared_ptr<Preferences::Defaults> defaults = nullptr);
    ~QuietCloseController();
    QuietCloseController(const QuietCloseController&) = delete;
    QuietCloseController& operator=(const QuietCloseController&) = delete;

    // Every lid-close edge: `armed` the delegate's armed flag, `delay` how long
    // the lid-close sound still plays (0 when none plays).
    void lidClosed(bool armed, double delay);
    // "lid opened", "disarmed", "launch recovery", "quit".
    void restore(const std::string& reason);

    std::shared_ptr<QuietCloseAudio> audio;
    std::function<void(const std::string&)> log;

    bool hasPendingMute() const { return pendingMute_.isValid(); }

private:
    std::shared_ptr<Preferences::Defaults> defaults() const;
    void muteNow();
    void write(const std::string& line) const;

    std::shared_ptr<Preferences::Defaults> defaults_;
    Dispatch::Timer pendingMute_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// "your Mac's sound output is muted" or "only your Mac's built-in speakers are muted".
std::shared_ptr<InlineSentence> quietCloseSentence(Preferences::Defaults& defaults);
