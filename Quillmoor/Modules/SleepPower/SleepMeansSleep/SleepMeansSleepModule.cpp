/*
 * Pairs the module's catalog data with a factory that makes its runtime. The descriptor is filled
 * in step by step and then moved into the result, next to a lambda that the framework can call
 * with a host. The switch, the helper approval and the runtime are tied together by the shared id,
 * preference key and need.
 */
#include "Quillmoor/Modules/SleepPower/SleepMeansSleep/SleepMeansSleepModule.h"

#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/SleepPower/SleepMeansSleep/SleepMeansSleep.h"
#include "Quillmoor/Modules/SleepPower/SleepMeansSleep/SleepMeansSleepIcon.h"
#include "Quillmoor/Modules/SleepPower/SleepMeansSleep/SleepMeansSleepScenes.h"

ModuleDescriptor sleepMeansSleepModule() {
    const ModuleNeed need = helperApprovalNeed("Quillmoor needs this once to change Power Nap and network wake.");
    QuillModule m;
    // Has to stay equal to SleepMeansSleepRuntime::moduleID and to the id given to
    // helperUserTurnOn below.
    m.id = "sleepMeansSleep";
    m.group = ModuleGroup::ID::power;
    m.name = "Sleep Means Sleep";
    // Taken from the runtime's own key, so the catalog switch and the runtime can't drift apart to
    // two preferences.
    m.enabledKey = SleepMeansSleepRuntime::enabledKey.name;
    m.taglineSource = "No Power Nap or network wakes while asleep on battery.";
    m.keywords = {"Power Nap", "wake for network access", "womp", "wake on LAN", "dark wake", "battery drain", "overnight", "Find My"};
    m.summarySource =
        "On battery power, your sleeping Mac no longer wakes for Power Nap or for network access, so it stays asleep. Find My and scheduled wakes keep working, and your settings for the power adapter stay as they are. Quillmoor changes these once, when you turn this on, and puts your own settings back when you turn it off; a setting you change yourself in the meantime stays yours. Turn it off before you delete Quillmoor. macOS asks you once to allow Quillmoor in Login Items. You confirm it with Touch ID or your password.";
    m.icon = sleepMeansSleepIcon();
    // Each page ends with the function that paints it, so the picture can be drawn for any moment
    // or, without a time, as a still.
    m.walkthrough = {
        {"Asleep means asleep",
         "On battery, your sleeping Mac no longer wakes for Power Nap or network access. Find My and scheduled wakes keep working.",
         {108, 72},
         sleepMeansSleepAsleepScene},
        {"Turn it off and they're back",
         "Your own Power Nap and network wake settings come back when you turn it off. Next, macOS asks you once to allow Quillmoor in Login Items. You confirm it with Touch ID or your password.",
         {108, 72},
         sleepMeansSleepBackScene},
    };
    m.didTurnOn = helperUserTurnOn("sleepMeansSleep", need);
    // Reads m.didTurnOn, so it has to come after the line that sets it.
    m.access = accessWhileMissing(need, m.didTurnOn);
    // The lambda captures nothing and builds the live environment when it is called, so listing
    // the module in the catalog starts nothing.
    return {std::move(m), [](std::weak_ptr<ModuleHost> host) { return SleepMeansSleepRuntime::make(host, SleepMeansSleepRuntime::liveEnvironment()); }};
}
