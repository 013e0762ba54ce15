/*
 * Fills in the module's catalog descriptor and pairs it with a factory that builds the runtime
 * from a weak reference to its host. A single approval need feeds both the turn-on action and the
 * access entry, and the same turn-on action goes on to the settings sentence, so all of them lead
 * to the same approval.
 */
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpenedModule.h"

#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpened.h"
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpenedIcon.h"
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpenedScenes.h"
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpenedSentence.h"

ModuleDescriptor stayOffWhenOpenedModule() {
    const ModuleNeed need = helperApprovalNeed("Quillmoor needs this once to change how your Mac starts up.");
    QuillModule m;
    // Must match StayOffWhenOpenedRuntime::moduleID, the name the restore record is looked up
    // under; the turn-on action below repeats it as well.
    m.id = "stayOffWhenOpened";
    m.group = ModuleGroup::ID::power;
    m.name = "Stay Off When Opened";
    // Taken from the runtime's own key, so the catalog and the runtime cannot name different
    // preferences.
    m.enabledKey = StayOffWhenOpenedRuntime::enabledKey.name;
    m.taglineSource = "A shut-down Mac stays off when you open the lid or plug it in.";
    m.keywords = {"startup", "start up", "boot", "power on", "turn on", "auto boot", "lid open", "charger", "power button", "shut down"};
    m.summarySource = stayOffWhenOpenedSummary;
    m.icon = stayOffWhenOpenedIcon();
    m.walkthrough = {
        {"Opening the lid won't start it",
         "When your Mac is shut down, opening the lid or plugging it in leaves it off. Press the power button to start it.",
         {108, 72},
         stayOffLidOpensScene},
        {"Plugging in still starts it",
         "With Always On While Plugged In on, connecting power still starts your Mac, so a home Mac whose battery ran out comes back on the charger.",
         {108, 72},
         stayOffPluggedInScene},
    };
    m.values = {StayOffWhenOpenedRuntime::lidOnlyKey};
    m.didTurnOn = helperUserTurnOn("stayOffWhenOpened", need);
    m.access = accessWhileMissing(need, m.didTurnOn);
    // Captures a copy of the action rather than m, because m is moved from on return and a
    // reference to it would dangle.
    m.sentence = [turnOnAccess = m.didTurnOn](Preferences::Defaults& defaults) { return stayOffWhenOpenedSentence(defaults, turnOnAccess); };
    m.isAvailable = [] { return builtInModuleEnvironment().isMacOS15OrLater(); };
    return {std::move(m), [](std::weak_ptr<ModuleHost> host) { return StayOffWhenOpenedRuntime::make(StayOffWhenOpenedRuntime::liveEnvironment(host)); }};
}
