/*
 * Describes the module to the app: its texts, search words, icon, walkthrough pictures, settings
 * and the factory for its runtime. The descriptor holds the sentence and paint functions
 * themselves rather than their results, so they run when a caller wants them. The enabled and
 * remount keys are taken from the runtime class, which keeps the settings shown and the settings
 * obeyed on the same names.
 */
#include "Quillmoor/Modules/SleepPower/EjectOnSleep/EjectOnSleepModule.h"

#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/SleepPower/EjectOnSleep/EjectOnSleep.h"
#include "Quillmoor/Modules/SleepPower/EjectOnSleep/EjectOnSleepArt.h"

// `%1$@` stands where the sentence's choice reads on, "come back" or "stay ejected", so a reworded
// text must keep the placeholder and still make sense with both.
const char* const ejectOnSleepSummary =
    "When your Mac goes to sleep with the lid closed, your external drives are ejected, so you can unplug them safely. When it wakes up, the drives you left connected %1$@. A drive that is in use stays connected, and Quillmoor tells you after the wake. Nothing is ejected while Quillmoor keeps your Mac awake, while an external display is connected, or while Time Machine is backing up, and the drive you chose in Arm When a Drive Connects is never ejected.";

ModuleDescriptor ejectOnSleepModule() {
    QuillModule m;
    m.id = "ejectOnSleep";
    m.group = ModuleGroup::ID::sessions;
    m.name = "Eject on Sleep";
    m.enabledKey = EjectOnSleepRuntime::enabledKey.name;
    m.taglineSource = "Your external drives eject when your closed Mac sleeps.";
    m.keywords = {"eject", "unmount", "drive", "disk", "external drive", "usb", "ssd", "sd card", "unplug", "volume", "time machine"};
    m.summarySource = ejectOnSleepSummary;
    m.icon = ejectOnSleepIcon();
    m.walkthrough = {
        {"Asleep, drives ejected",
         "When your Mac goes to sleep with the lid closed, your external drives are ejected, so you can unplug them. A drive in use stays connected, and Quillmoor tells you after the wake.",
         {108, 72},
         EjectOnSleepArt::paintAsleepScene},
        {"Wake up and they're back",
         "When your Mac wakes up, the drives you left connected come back. Nothing is ejected while Quillmoor keeps your Mac awake or an external display is connected.",
         {108, 72},
         EjectOnSleepArt::paintWakeScene},
    };
    m.sentence = ejectOnSleepSentence;
    m.values = {EjectOnSleepRuntime::remountsKey};
    // The runtime is made only when this factory is called. Both it and its environment get the
    // host as a weak pointer, so neither keeps the host alive through it.
    return {std::move(m), [](std::weak_ptr<ModuleHost> host) { return EjectOnSleepRuntime::make(host, EjectOnSleepRuntime::liveEnvironment(host)); }};
}
