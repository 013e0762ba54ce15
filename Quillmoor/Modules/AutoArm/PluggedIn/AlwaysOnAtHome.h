#pragma once
// Always On While Plugged In has no runtime: the self-arm arbiter and the
// arming core carry out its rules from the two preferences read here. What
// the module supplies is the battery setting, the migration of the retired
// charger-only keys and its settings sentence.

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/Shared/AlwaysOnAtHomeSettings.h"

#include <memory>

class InlineSentence;

namespace AlwaysOnAtHome {

inline const Preferences::Key<bool> retiredEnabledKey{"chargerOnlyEnabled", false};
inline const Preferences::Key<bool> retiredRearmsKey{"chargerOnlyRearms", false};

// Run once per launch, before the module hub and the self-arm controller.
void migrateChargerOnlyKeys(Preferences::Defaults& defaults);
std::shared_ptr<InlineSentence> sentence(Preferences::Defaults& defaults);

}  // namespace AlwaysOnAtHome
