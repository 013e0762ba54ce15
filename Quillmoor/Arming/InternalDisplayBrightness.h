#pragma once

// Darkens the built-in panel while the lid is closed and the panel must stay
// on, and puts its brightness back. A recovery marker on disk makes sure a
// crash never leaves the panel dark.
//
// Every call that can fail to act says why in its result. A closed lid takes
// the built-in panel offline (and dark) by itself: there is then nothing to
// set, and the result says `panelOffline` rather than pretending it worked.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>

#include "Platform/DisplayServices/DisplayServices.h"

struct InternalDisplayBrightnessRecovery {
    uint32_t displayID = 0;
    float brightness = 0;

    // A marker worth acting on: a display and a finite brightness in 0...1.
    bool isValid() const;
    static std::optional<InternalDisplayBrightnessRecovery> read(const std::filesystem::path& file);
};

enum class [[nodiscard]] PanelBrightnessOutcome {
    set,           // the panel shows the value
    panelOffline,  // the built-in panel is not online (a closed lid took it offline); nothing was set
    unavailable,   // the brightness library or the display list cannot be read
    failed,        // the value was refused, or the panel did not take it
};
enum class [[nodiscard]] DarkenOutcome {
    darkened,      // the panel is at zero, its former level kept in the marker
    alreadyDark,   // it was at zero already: no marker needed
    panelOffline,  // nothing to darken: the panel is offline and dark
    failed,        // the panel stays lit
};
enum class [[nodiscard]] RestoreOutcome {
    restored,              // the marker's level is back and the marker gone
    nothingOwed,           // no marker: nothing was darkened
    deferredPanelOffline,  // the panel is not online yet; the marker waits for the next try
    failed,                // the marker stays; logged and the user told
};

class InternalDisplayBrightnessController {
public:
    InternalDisplayBrightnessController();
    ~InternalDisplayBrightnessController();
    InternalDisplayBrightnessController(const InternalDisplayBrightnessController&) = delete;
    InternalDisplayBrightnessController& operator=(const InternalDisplayBrightnessController&) = delete;

    [[nodiscard]] DarkenOutcome darken();
    [[nodiscard]] RestoreOutcome restore(const std::string& reason);

    // The built-in panel's brightness as a module sets it: online or not is
    // said in the result, read from the display list at the call.
    [[nodiscard]] PanelBrightnessOutcome setBuiltInBrightness(float value);
    // None while the panel is offline or the level cannot be read.
    [[nodiscard]] std::optional<float> readBuiltInBrightness() const;

    [[nodiscard]] std::optional<float> readBrightness(uint32_t displayID) const;
    [[nodiscard]] bool setBrightness(float value, uint32_t displayID) const;
    [[nodiscard]] static std::optional<uint32_t> builtInDisplayID();
    [[nodiscard]] static bool writeRecoveryFile(uint32_t displayID, float brightness, const std::filesystem::path& file);
    // Told of every fsync the marker write makes (the file, then its folder).
    static inline std::function<void(const std::filesystem::path&)> syncedForTesting;
    static void removeRecoveryFile(const std::filesystem::path& file);
    static std::filesystem::path recoveryFile();
    static void postNotice(const std::string& title, const std::string& body, const std::string& identifier);

private:
    enum class Panel { online, offline, listUnreadable };
    // Reads the online display list now; the panel's identifier when online.
    static Panel builtInPanel(std::optional<uint32_t>& id);
    static bool isBuiltIn(uint32_t displayID);
    bool hasLibrary() const { return getBrightness_ && setBrightness_; }

    DisplayServices::Handle frameworkHandle_ = nullptr;
    DisplayServices::GetBrightnessFn getBrightness_ = nullptr;
    DisplayServices::SetBrightnessFn setBrightness_ = nullptr;
    std::optional<uint32_t> cachedBuiltInDisplayID_;
};

// Runs "/usr/bin/pmset displaysleepnow", retrying once.
namespace DisplaySleepNow {

// Starts the tool and calls `onExit` with its exit status later (on the
// main queue); none with `error` filled when it could not be launched.
using Launcher = std::function<std::optional<int32_t>(std::function<void(int status)> onExit, std::string& error)>;
void setLauncher(Launcher launcher);

// `recordRequest` stores the pid and launch time of each run that started.
std::optional<int32_t> run(int attempt, std::function<void(int32_t pid)> recordRequest);
void postFailureNotice();

}  // namespace DisplaySleepNow
