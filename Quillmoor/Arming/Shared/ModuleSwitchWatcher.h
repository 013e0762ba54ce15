#pragma once

// One module's on/off switch as its part watches it: the handler runs on
// the main queue when that key's value changes, and not for any other
// preference.

#include <functional>
#include <memory>
#include <string>

#include "Platform/Preferences/Preferences.h"

class ModuleSwitchWatcher {
public:
    using Handler = std::function<void(bool on)>;

    // `seen` is the value its part read and acted on (as `boolForKey` reads
    // it). A change made since, before the watch began, is not lost: the
    // handler runs for it once, on the main queue as for any later change.
    ModuleSwitchWatcher(std::shared_ptr<Preferences::Defaults> defaults, std::string key, bool seen, Handler onChange);

    bool isOn() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    Preferences::Observation observation_;
};
