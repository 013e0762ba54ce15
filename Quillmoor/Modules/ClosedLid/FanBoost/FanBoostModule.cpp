/*
 * Assembles what the module framework needs to list, explain and start Fan Boost: the texts,
 * walkthrough scenes, speed value and helper approval, paired with a factory that creates the
 * runtime. Filling in the descriptor starts nothing; the live environment is first built when the
 * factory runs.
 */
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostModule.h"

#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostIcon.h"
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostRuntime.h"
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostScenes.h"
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostSentence.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

// The %1$@ is a positional placeholder, so it has to survive any rewording of the sentence.
const char* const fanBoostSummary =
    "While the lid is closed, the fans run at %1$@. macOS's own heat protection still applies, and the fans go back to automatic when you open the lid, the session ends or you quit Quillmoor. It stays off while Low Power Mode is on. macOS asks you once to allow Quillmoor in Login Items. You confirm it with Touch ID or your password.";

ModuleDescriptor fanBoostModule() {
    const ModuleNeed need = helperApprovalNeed("Quillmoor needs this once to change the fan speed.");
    QuillModule m;
    m.id = "fanBoost";
    m.group = ModuleGroup::ID::power;
    m.name = "Fan Boost";
    // Taken from the runtime's own key, so the descriptor and FanBoostRuntime::moduleOn refer to
    // the same stored switch.
    m.enabledKey = FanBoostRuntime::enabledKey.name;
    m.taglineSource = "Full fan speed while your Mac is closed.";
    m.keywords = {"fan", "fans", "fan speed", "cooling", "cooler", "rpm", "temperature", "heat", "thermal", "hot"};
    m.summarySource = fanBoostSummary;
    m.icon = fanBoostIcon();
    m.walkthrough = {
        {"Lid closed, fans at full speed",
         "While Quillmoor keeps your closed Mac awake, the fans run at full speed. macOS's own heat protection still applies.",
         {108, 72},
         fanBoostClosedScene},
        {"Open the lid and they settle",
         "Open the lid or end the session, and the fans go back to automatic. Next, macOS asks you once to allow Quillmoor in Login Items. You confirm it with Touch ID or your password.",
         {108, 72},
         fanBoostOpenScene},
    };
    m.sentence = fanBoostSentence;
    m.values = {fanBoostSpeedKey};
    // Must be set before the access line below, which passes this handler on together with the
    // same need.
    m.didTurnOn = helperUserTurnOn("fanBoost", need);
    m.access = accessWhileMissing(need, m.didTurnOn);
    return {std::move(m), [](std::weak_ptr<ModuleHost> host) { return FanBoostRuntime::make(host, FanBoostRuntime::liveEnvironment()); }};
}
