/*
 * Turns the stored choice of lid-close sound into a playing sound. A preview or a lid close first
 * migrates old settings, then reads the sound and level and passes them to the one shared player,
 * which looks up the file in the running bundle. The player keeps the last started sound, so a new
 * call can stop it and the time left can be asked for. Stored values are checked when read, so an
 * unknown name or an out-of-range level still gives a usable result.
 */
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSound.h"

#include <algorithm>
#include <cmath>

#include "Platform/Audio/Sound.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace LidCloseSounds {

// The word is the stored value, the end of the resource name and the base of the display name.
// Changing one orphans stored choices, which then fall back to shell.
std::string rawValue(LidCloseSound sound) {
    switch (sound) {
        case LidCloseSound::shell: return "shell";
        case LidCloseSound::pearl: return "pearl";
        case LidCloseSound::tide: return "tide";
        case LidCloseSound::sonar: return "sonar";
        case LidCloseSound::bubble: return "bubble";
        case LidCloseSound::arcade: return "arcade";
        case LidCloseSound::lullaby: return "lullaby";
        case LidCloseSound::chime: return "chime";
    }
    // Reached only by a value outside the enumerators.
    return "shell";
}

std::optional<LidCloseSound> fromRaw(const std::string& raw) {
    // Searches the list, so a sound left out of it would never be recognised. Case counts: "Shell"
    // is not found.
    for (auto sound : all)
        if (rawValue(sound) == raw) return sound;
    return std::nullopt;
}

std::string displayName(LidCloseSound sound) {
    std::string word = rawValue(sound);
    // Works only for a lower-case ASCII first letter, as all the words have: 's' becomes 'S'. The
    // capitalised word is then the key for the translation.
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return localized(word);
}

std::string resourceName(LidCloseSound sound) { return "close-sound-" + rawValue(sound); }

LidCloseSound stored(const Preferences::Defaults& defaults) {
    return fromRaw(defaults.value(nameKey)).value_or(LidCloseSound::shell);
}

}  // namespace LidCloseSounds

using namespace LidCloseSounds;

std::optional<std::filesystem::path> bundleResourceURL(const std::string& name, const std::string& extension) {
    const auto bundle = ServiceManagement::mainBundlePath();
    if (!bundle) return std::nullopt;
    auto file = *bundle / "Contents" / "Resources" / (name + "." + extension);
    std::error_code ec;
    // The error code overload makes an unreadable path count as no file instead of throwing.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

std::shared_ptr<LidCloseSoundPlayer> LidCloseSoundPlayer::shared() {
    static const auto player = std::make_shared<LidCloseSoundPlayer>();
    return player;
}

void LidCloseSoundPlayer::play(LidCloseSound sound, double volume) {
    // Stopping comes before the volume test, so a call with volume 0 still silences the sound that
    // is playing.
    if (activeSound) {
        activeSound->stop();
        activeSound.reset();
    }
    if (volume <= 0) return;
    const auto file = bundleResourceURL(resourceName(sound), "m4a");
    auto loaded = file ? Sound::load(*file) : nullptr;
    if (!loaded) {
        DiagnosticLog::log("lid-close sound unavailable (" + rawValue(sound) + ")");
        return;
    }
    loaded->setVolume(static_cast<float>(volume));
    if (!loaded->play()) {
        DiagnosticLog::log("lid-close sound did not play (" + rawValue(sound) + ")");
        return;
    }
    // Kept only once it has started, so after a failure no sound is active and remainingTime()
    // gives 0.
    activeSound = loaded;
}

double LidCloseSoundPlayer::remainingTime() const {
    if (!activeSound || !activeSound->isPlaying()) return 0;
    // Never negative, even if the position has run slightly past the duration.
    return std::max(0.0, activeSound->duration() - activeSound->currentTime());
}

void migrateLidCloseSoundSettings(Preferences::Defaults& defaults) {
    // Only a stored string is judged; a value of another type is left in place.
    if (auto value = defaults.objectForKey(nameKey.name); value && std::holds_alternative<std::string>(value->storage) &&
                                                     !fromRaw(std::get<std::string>(value->storage)))
        defaults.removeObject(nameKey.name);
    if (defaults.objectForKey(retiredVolumeKey)) {
        // Read before the key is removed. A volume above 0 is not carried over to the level. With
        // the key gone, a second run changes nothing here.
        if (defaults.doubleForKey(retiredVolumeKey) <= 0) defaults.set(enabledKey, false);
        defaults.removeObject(retiredVolumeKey);
    }
}

int lidCloseSoundLevel(const Preferences::Defaults& defaults) {
    // Limited while still 64 bits wide, so a huge stored value cannot wrap when narrowed: 250
    // gives 100 and 3 gives 10.
    return static_cast<int>(std::clamp<std::int64_t>(defaults.value(levelKey), 10, 100));
}

void setLidCloseSound(LidCloseSound sound, Preferences::Defaults& defaults, const std::function<void()>& preview) {
    if (sound == LidCloseSound::shell) defaults.removeObject(nameKey.name);
    else defaults.set(nameKey, rawValue(sound));
    // Called after the store, so a preview that reads the preferences plays the new choice. An
    // empty function is skipped.
    if (preview) preview();
}

void setLidCloseSoundLevel(double level, Preferences::Defaults& defaults) {
    // Rounds to the nearest whole number, 84.6 to 85, and stores it unlimited; the range is
    // applied on reading.
    defaults.set(levelKey, static_cast<std::int64_t>(std::llround(level)));
}

void previewLidCloseSound(Preferences::Defaults& defaults) {
    migrateLidCloseSoundSettings(defaults);
    // A level of 70 becomes a volume of 0.7. The lowest level gives 0.1, so this path never meets
    // the player's silent case.
    LidCloseSoundPlayer::shared()->play(stored(defaults), lidCloseSoundLevel(defaults) / 100.0);
}

// Does not look at the enabled setting itself, so the caller has to check it first.
void playLidCloseSoundAtClose(Preferences::Defaults& defaults) { previewLidCloseSound(defaults); }
