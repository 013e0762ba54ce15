/*
 * Assembles the descriptor through which the app lists, explains and runs this module: the entry
 * with its texts, icon and walkthrough, a factory for the runtime, and the terms on which it may
 * arm. The preference keys come from the settings namespace the runtime reads, so both sides use
 * the same stored values.
 */
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnectedModule.h"

#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnected.h"
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnectedIcon.h"
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnectedScenes.h"
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnectedSentence.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

// The placeholders stand for the kinds, the polling interval and the linger, in the order of the
// keys in m.values. Their numbers let a translation move them around.
const char* const awakeWhileConnectedSummary =
    "While your Mac is plugged in and someone is connected to it over %1$@, Quillmoor arms by itself, so you can close the lid and keep working remotely. It arms only with the lid open, and it checks for connections every %2$@. It stays armed until %3$@ after the last connection ends, then your Mac sleeps normally. Unplug it and your Mac sleeps normally too.";

ModuleDescriptor awakeWhileConnectedModule() {
    QuillModule m;
    // The same text as AwakeWhileConnectedRuntime::owner, under which the runtime asks about its
    // release and reports to its link.
    m.id = "awakeWhileConnected";
    m.group = ModuleGroup::ID::awake;
    m.name = "Awake While Connected";
    m.enabledKey = AwakeWhileConnectedSettings::enabledKey.name;
    m.taglineSource = "Your closed Mac stays awake while you're connected to it.";
    m.keywords = {"ssh", "screen sharing", "remote", "remote login", "vnc", "connected", "terminal", "headless"};
    m.summarySource = awakeWhileConnectedSummary;
    m.icon = awakeWhileConnectedIcon();
    // The 10 minutes on the second page are the default of lingerMinutesKey written out, so a new
    // default has to be repeated here.
    m.walkthrough = {
        {"Connect and it arms",
         "When someone connects over SSH or Screen Sharing while your Mac is plugged in with the lid open, Quillmoor arms by itself. The menu bar icon shows it's armed, so you can close the lid.",
         {108, 72},
         AwakeWhileConnectedIllustration::connectPage},
        {"Disconnect and it sleeps",
         "When the last connection ends, Quillmoor stays armed for 10 more minutes in case you reconnect, then your Mac sleeps. Unplugging it ends it at once.",
         {108, 72},
         AwakeWhileConnectedIllustration::sleepPage},
    };
    m.sentence = [](Preferences::Defaults& defaults) { return AwakeWhileConnectedSentence::sentence(defaults); };
    m.values = {AwakeWhileConnectedSettings::kindsKey, AwakeWhileConnectedSettings::pollSecondsKey, AwakeWhileConnectedSettings::lingerMinutesKey};
    // The policy checks the lid and the battery itself, so loosening these traits alone would not
    // make the module arm more often.
    return {.entry = std::move(m),
            .makeRuntime = [](std::weak_ptr<ModuleHost> host) { return AwakeWhileConnectedRuntime::make(host); },
            // Arms with the lid open, on external power only, without a notice;
            // ends when the last connection does.
            .selfArm = SelfArmTrigger{.traits = {.needsLidOpen = true, .notifiesWhenArmed = false, .ownRequestOnly = false, .mayArmOnBattery = false},
                                      .rank = 50,
                                      .ending = SelfArmEnding::connectionsEnded}};
}
