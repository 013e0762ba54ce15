#pragma once

// The default sound output's volume, element by element, kept as a value
// that can be stored and put back on the same device later: devices are
// named by their persistent UID, never by the number the sound system
// hands out, which changes between launches and reconnections.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct OutputVolumeLevel {
    std::uint32_t element = 0;  // 0 the main element, 1 and up the channels
    float scalar = 0;           // 0...1
    bool operator==(const OutputVolumeLevel&) const = default;
};
void to_json(nlohmann::json& j, const OutputVolumeLevel& level);
void from_json(const nlohmann::json& j, OutputVolumeLevel& level);

struct OutputVolume {
    std::string deviceUID;
    std::vector<OutputVolumeLevel> levels;
    bool operator==(const OutputVolume&) const = default;
};
void to_json(nlohmann::json& j, const OutputVolume& volume);
void from_json(const nlohmann::json& j, OutputVolume& volume);

// Follows device changes while it lives; releasing it stops the calls.
// When the sound system refuses one of its listeners, none stays
// registered and the watch hears nothing: `status()` says why.
class CoreAudioDeviceWatch {
public:
    explicit CoreAudioDeviceWatch(std::function<void()> onChange);
    ~CoreAudioDeviceWatch();
    CoreAudioDeviceWatch(const CoreAudioDeviceWatch&) = delete;
    CoreAudioDeviceWatch& operator=(const CoreAudioDeviceWatch&) = delete;

    // 0 (noErr) while the watch listens; else the sound system's refusal.
    std::int32_t status() const { return status_; }

    std::shared_ptr<std::function<void()>> block;

private:
    void removeListeners();
    std::int32_t status_ = 0;
    std::size_t registered_ = 0;  // the first this many addresses
};

class OutputVolumeControl {
public:
    virtual ~OutputVolumeControl() = default;
    virtual std::optional<std::string> defaultOutputDeviceUID() = 0;
    // Nothing when the device is gone, has no settable volume, or a read fails.
    virtual std::optional<std::vector<OutputVolumeLevel>> levels(const std::string& deviceUID) = 0;
    // True only when every write succeeded.
    virtual bool setLevels(const std::vector<OutputVolumeLevel>& levels, const std::string& deviceUID) = 0;
    virtual std::shared_ptr<CoreAudioDeviceWatch> watchDevices(std::function<void()> onChange) = 0;
};

class CoreAudioOutputVolume final : public OutputVolumeControl {
public:
    std::optional<std::string> defaultOutputDeviceUID() override;
    std::optional<std::vector<OutputVolumeLevel>> levels(const std::string& deviceUID) override;
    bool setLevels(const std::vector<OutputVolumeLevel>& levels, const std::string& deviceUID) override;
    std::shared_ptr<CoreAudioDeviceWatch> watchDevices(std::function<void()> onChange) override;
};

// The same elements with each scalar times the factor (limited to 0...1).
std::vector<OutputVolumeLevel> scaledLevels(const std::vector<OutputVolumeLevel>& levels, double factor);

// The sound system's device lookups that several modules share.
namespace SoundDevices {
// The device behind a UID; 0 when none.
std::uint32_t device(const std::string& uid);
// The default output device; 0 when none or unreadable.
std::uint32_t defaultOutput();
std::optional<std::string> uid(std::uint32_t device);
}  // namespace SoundDevices
