/*
 * Carries the retired charger-only switch over to the present one, and builds the settings
 * sentence with its battery choice. The choice stores its new value when it changes, and the
 * sentence picks its wording from the choice's current index whenever its text closure is called.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHome.h"
#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeModule.h"

#include "Quillmoor/Arming/Shared/Localized.h"

namespace AlwaysOnAtHome {

namespace {

// Shown when the choice is "will arm". It needs the same %1$@ slot as alwaysOnAtHomeSummary,
// because one choice fills both.
const char* batteryTemplate =
    "While your Mac is plugged in, Quillmoor arms by itself and stays armed, even when you open the lid. On battery it "
    "%1$@ when you turn it on, and unplugging leaves it armed. If you turn Quillmoor off, it stays off until you next "
    "plug in. To reach your Mac from another computer, turn on Remote Login or Screen Sharing in System Settings › "
    "General › Sharing.";

}  // namespace

void migrateChargerOnlyKeys(Preferences::Defaults& defaults) {
    // Asks whether a value is stored, not what it reads: a missing key reads as its default,
    // false, yet a stored false still has to be removed.
    const bool hasEnabled = defaults.persistedObjectForKey(retiredEnabledKey.name).has_value();
    const bool hasRearms = defaults.persistedObjectForKey(retiredRearmsKey.name).has_value();
    if (!hasEnabled && !hasRearms) return;
    // A false or missing old switch never turns the module off.
    if (defaults.value(retiredEnabledKey)) defaults.set(enabledKey, true);
    // Comes after the old switch was read and carried over. With both keys gone, the next run
    // returns early.
    defaults.removeObject(retiredEnabledKey.name);
    defaults.removeObject(retiredRearmsKey.name);
}

std::shared_ptr<InlineSentence> sentence(Preferences::Defaults& defaults) {
    // The order gives the index its meaning: 0 is "won't arm", 1 is "will arm", and onChange
    // stores index == 1.
    auto choice = std::make_shared<InlineChoice>(std::vector<std::string>{localized("won't arm"), localized("will arm")},
                                                 armsOnBattery(defaults) ? 1 : 0, localized("On battery"));
    // The defaults must already be owned by a shared_ptr for this call. The weak pointer keeps the
    // control from extending their life.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    choice->onChange = [weakDefaults](int index) {
        if (auto store = weakDefaults.lock()) store->set(armsOnBatteryKey, index == 1);
    };
    std::weak_ptr<InlineChoice> weakChoice = choice;
    return std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::choice(choice)}, [weakChoice] {
        const auto current = weakChoice.lock();
        return localized(current && current->index() != 0 ? batteryTemplate : alwaysOnAtHomeSummary);
    });
}

}  // namespace AlwaysOnAtHome
