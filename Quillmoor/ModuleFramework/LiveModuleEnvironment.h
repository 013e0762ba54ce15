#pragma once

// What every module runtime's live environment has in common, built once on
// the live services: the preferences, the diagnostic log, the main queue,
// the clocks, the catalog's release check and the preferences observer.
// A runtime's `liveEnvironment` takes these closures instead of writing its
// own.

#include <functional>
#include <memory>
#include <string>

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

    // Whether the module is in this build's catalog, read at each call;
    // defined with the shared catalog (Quillmoor/Modules).
    std::function<bool()> isReleased(std::string moduleID) const;
    // Calls `changed` on the main queue at every change of the preferences,
    // until the handle is dropped.
    std::shared_ptr<void> observeDefaults(std::function<void()> changed) const;

    // The preferences are the current user's at the call (tests move HOME).
    static LiveModuleEnvironment live();
};
