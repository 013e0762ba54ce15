#pragma once

// Darkens the built-in panel while the lid is closed and the panel must stay
// on, and puts its brightness back. A recovery marker on disk makes sure a
// crash never leaves the panel dark.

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

class InternalDisplayBrightnessController {
public:
    InternalDisplayBrightnessController();
    ~InternalDisplayBrightnessController();
    InternalDisplayBrightnessController(const InternalDisplayBrightnessController&) = delete;
    InternalDisplayBrightnessController& operator=(const InternalDisplayBrightnessController&) = delete;

    bool darken();
    bool restore(const std::string& reason);

    std::optional<float> readBrightness(uint32_t displayID) const;
    bool setBrightness(float value, uint32_t displayID) const;
    static std::optional<uint32_t> builtInDisplayID();
    static bool writeRecoveryFile(uint32_t displayID, float brightness, const std::filesystem::path& file);
    // Told of every fsync the marker write makes (the file, then its folder).
    static inline std::function<void(const std::filesystem::path&)> syncedForTesting;
    static void removeRecoveryFile(const std::filesystem::path& file);
    static std::filesystem::path recoveryFile();
    static void postNotice(const std::string& title, const std::string& body, const std::string& identifier);

private:
    static bool isBuiltIn(uint32_t displayID);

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
