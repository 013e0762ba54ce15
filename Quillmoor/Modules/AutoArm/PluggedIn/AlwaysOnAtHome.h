#pragma once
// Always On While Plugged In: the self-arm arbiter carries out its rules
// (the trigger its descriptor declares) and the arming core its battery
// rules, from the two preferences in AlwaysOnAtHomeSettings.h; its runtime
// follows the switch. Here: the migration of the retired charger-only keys
// and the settings sentence.

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeSettings.h"

#include <memory>

class InlineSentence;

namespace AlwaysOnAtHome {

inline const Preferences::Key<bool> retiredEnabledKey{"chargerOnlyEnabled", false};
inline const Preferences::Key<bool> retiredRearmsKey{"chargerOnlyRearms", false};

// The descriptor's stored-key migration: run at each launch, before the
// module hub and the self-arm controller.
void migrateChargerOnlyKeys(Preferences::Defaults& defaults);
std::shared_ptr<InlineSentence> sentence(Preferences::Defaults& defaults);

}  // namespace AlwaysOnAtHome
