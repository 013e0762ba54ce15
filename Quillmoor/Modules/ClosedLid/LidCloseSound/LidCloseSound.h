#pragma once

// Lid-Close Sound: a short sound when the lid closes while armed, so the
// user knows the Mac stays awake. Its runtime (LidCloseSoundRuntime.h)
// plays it through the shared player inside the core's lid handling and
// tells Quiet Close, after it in the hub, how long the sound still plays.
// The sound plays at a share of the output volume; the system volume is
// never changed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Preferences/Preferences.h"

class Sound;

enum class LidCloseSound { shell, pearl, tide, sonar, bubble, arcade, lullaby, chime };

namespace LidCloseSounds {

inline constexpr std::array<LidCloseSound, 8> all{LidCloseSound::shell,  LidCloseSound::pearl,   LidCloseSound::tide,
                                                  LidCloseSound::sonar,  LidCloseSound::bubble,  LidCloseSound::arcade,
                                                  LidCloseSound::lullaby, LidCloseSound::chime};

inline const Preferences::Key<bool> enabledKey{"lidCloseSoundEnabled", false};
// Shell is stored as no name.
inline const Preferences::Key<std::string> nameKey{"lidCloseSoundName", "shell"};
inline const Preferences::Key<std::int64_t> levelKey{"lidCloseSoundLevel", 70};
inline constexpr const char* retiredVolumeKey = "lidCloseSoundVolume";

// "shell" ... "chime".
std::string rawValue(LidCloseSound sound);
std::optional<LidCloseSound> fromRaw(const std::string& raw);
// The localized capitalized word ("Shell").
std::string displayName(LidCloseSound sound);
// "close-sound-shell": the bundle resource, with the extension "m4a".
std::string resourceName(LidCloseSound sound);

// The stored sound; absent or unrecognised is shell.
LidCloseSound stored(const Preferences::Defaults& defaults);

}  // namespace LidCloseSounds

// The one player of the application: it holds the sound started last until
// the next play call. Sounds come from the running bundle's Resources folder.
class LidCloseSoundPlayer {
public:
    static std::shared_ptr<LidCloseSoundPlayer> shared();

    // Stops the sound still playing, then starts this one at `volume`
    // (0...1 of the output volume) without waiting. Nothing plays at 0.
    void play(LidCloseSound sound, double volume);
    // Seconds the active sound still has to play; 0 when none is playing.
    double remainingTime() const;

private:
    std::shared_ptr<Sound> activeSound;
};

// The bundle's Resources folder file, when the program runs from a bundle.
std::optional<std::filesystem::path> bundleResourceURL(const std::string& name, const std::string& extension);

// Drops a stored name that names no sound; a retired volume of 0 or less
// turns the module off; the retired key goes either way.
void migrateLidCloseSoundSettings(Preferences::Defaults& defaults);
// The level limited to 10...100; 70 when unset.
int lidCloseSoundLevel(const Preferences::Defaults& defaults);
// Shell removes the key; then the preview plays the choice.
void setLidCloseSound(LidCloseSound sound, Preferences::Defaults& defaults, const std::function<void()>& preview);
void setLidCloseSoundLevel(double level, Preferences::Defaults& defaults);
// The chosen sound at the chosen level, through the shared player.
void previewLidCloseSound(Preferences::Defaults& defaults);
// At an armed close with the module on: the migration, then the chosen
// sound at the chosen level through the shared player.
void playLidCloseSoundAtClose(Preferences::Defaults& defaults);
