/*
 * Assembles what the module framework needs to list and run the module: the catalog entry, a
 * factory for its runtime and the terms on which it may arm by itself. The runtime reads the same
 * preference keys that the entry names here.
 */
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetModule.h"

#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetHold.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetIcon.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetRuntime.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetScenes.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetSentence.h"

// The figures repeat constants kept elsewhere and must change with them: 1 minute is resetLead (60
// s), 4 hours is cap (14400 s) and 15 minutes is waitingOnYou (900 s).
const char* const sleepUntilResetSummary =
    "On the charger with the lid closed, when no agent is working anymore and one stopped on a usage limit, your Mac sleeps. It wakes 1 minute after each limited account resets, for every Claude Code and Codex account on this Mac, and stays awake while any agent works, up to 4 hours. If none is working %@ after a wake, or one waits on you for 15 minutes, it sleeps until the next reset. On battery at a wake, it goes back to sleep. Opening the lid or turning this off cancels the wakes. macOS asks you once to allow Quillmoor in Login Items. You confirm it with Touch ID or your password.";

ModuleDescriptor sleepUntilResetModule() {
    const ModuleNeed need = helperApprovalNeed("Quillmoor needs this once to wake your Mac when a usage limit resets.");
    QuillModule m;
    // The same text as sleepUntilResetModuleID, under which the runtime lists itself with the
    // helper and keeps its journal entry.
    m.id = "sleepUntilReset";
    m.group = ModuleGroup::ID::agents;
    m.name = "Sleep Until Reset";
    m.enabledKey = SleepUntilResetRuntime::enabledKey.name;
    m.taglineSource = "Sleep through a usage limit and wake when it resets.";
    m.keywords = {"usage limit", "rate limit", "limit reset", "quota", "scheduled wake", "wake up", "accounts", "Claude Code", "Codex", "AI"};
    m.summarySource = sleepUntilResetSummary;
    m.icon = sleepUntilResetIcon();
    m.walkthrough = {
        {"Your agents hit a limit, your Mac sleeps",
         "On the charger with the lid closed, when no agent is working anymore and one stopped on a usage limit, your Mac sleeps instead of waiting for the reset.",
         {108, 72},
         sleepUntilResetLimitScene},
        {"It wakes for every reset",
         "A minute after each of your accounts resets, your Mac wakes and stays awake while any agent works. If none is working a few minutes later, it sleeps until the next reset.",
         {108, 72},
         sleepUntilResetWakeScene},
    };
    m.sentence = sleepUntilResetSentence;
    // The minutes evaluateHold reads at each evaluation, so a changed value counts from the next
    // one.
    m.values = {SleepUntilResetHold::resumeMinutesKey};
    m.didTurnOn = helperUserTurnOn("sleepUntilReset", need);
    // Takes the turn-on action from the line above, so didTurnOn has to be assigned first.
    m.access = accessWhileMissing(need, m.didTurnOn);
    // The entry is moved out here, so its fields must all be set by now. The runtime gets the host
    // as a weak pointer and does not keep it alive.
    return {.entry = std::move(m),
            .makeRuntime = [](std::weak_ptr<ModuleHost> host) { return SleepUntilResetRuntime::make(host, SleepUntilResetRuntime::liveEnvironment(host)); },
            // Arms only when its own wait starts, lid open or closed, never on
            // battery.
            .selfArm = SelfArmTrigger{.traits = {.needsLidOpen = false, .notifiesWhenArmed = false, .ownRequestOnly = true, .mayArmOnBattery = false},
                                      .rank = 60,
                                      .ending = SelfArmEnding::sleepUntilReset}};
}
