#pragma once

// What every module runtime's live environment has in common, built once on
// the live services: the preferences, the diagnostic log, the main queue,
// the clocks, the catalog's release check and the observer of the module's
// own preferences.
// A runtime's `liveEnvironment` takes these closures instead of writing its
// own.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Time/Clock.h"

namespace Preferences {
class Defaults;
}

struct LiveModuleEnvironment {
    std::shared_ptr<Preferences::Defaults> defaults;
    std::function<void(const std::string& line)> log;
    // The next turn of the main queue.
    std::function<void(std::function<void()>)> later;
    // The main queue after `seconds` of awake time.
    std::function<void(double seconds, std::function<void()>)> after;
    std::function<Time::Date()> now;            // wall clock
    std::function<double()> continuousSeconds;  // runs through sleep
    std::function<double()> awakeSeconds;       // stops in sleep

    // Whether the module is in the catalog the program runs with, read at
    // each call.
    std::function<bool()> isReleased(std::string moduleID) const;
    // Calls `changed` on the main queue when the stored value of one of the
    // module's keys changes (its catalog entry's switch and values, then
    // `alsoKeys`: what else it reads), until the handle is dropped.
    std::shared_ptr<void> observeSettings(const std::string& moduleID, std::function<void()> changed,
                                          std::vector<std::string> alsoKeys = {}) const;
    // The keys `observeSettings` follows.
    static std::vector<std::string> settingsKeys(const std::string& moduleID, std::vector<std::string> alsoKeys = {});

    // The preferences are the current user's at the call (tests move HOME).
    static LiveModuleEnvironment live();
};
