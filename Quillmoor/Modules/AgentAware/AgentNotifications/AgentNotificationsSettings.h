#pragma once

// Agent Notifications' keys, declared once: its switch and whether postings
// play a sound.

#include "Platform/Preferences/Preferences.h"

namespace AgentNotificationsKeys {
inline const Preferences::Key<bool> enabled{"agentNotificationsEnabled", false};
inline const Preferences::Key<bool> sound{"agentNotificationsSound", true};

// Only a stored Boolean false turns the sound off: missing, or a value of
// another type, reads as on (not through the Boolean coercion, which would
// read the text "no" as off).
inline bool soundOn(const Preferences::Defaults& defaults) {
    const auto value = defaults.objectForKey(sound.name);
    const bool* flag = value ? value->get<bool>() : nullptr;
    return !flag || *flag;
}
}  // namespace AgentNotificationsKeys
