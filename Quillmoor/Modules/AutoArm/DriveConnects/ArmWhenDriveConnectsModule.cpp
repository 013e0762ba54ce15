/*
 * Fills in the catalog entry of the drive trigger and pairs it with a runtime factory and self-arm
 * traits. The entry only describes: nothing is observed or armed until a runtime is made from the
 * factory and started. Texts, scenes and icon come from the module's other files, while the keys
 * come from the choice type, so the entry and the runtime use the same settings.
 */
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnectsModule.h"

#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnectsIcon.h"
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnectsRuntime.h"
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnectsScenes.h"
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnectsSentence.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

ModuleDescriptor armWhenDriveConnectsModule() {
    QuillModule m;
    // The same text as the runtime's owner and the name it passes to isReleased; the three must
    // change together.
    m.id = "armWhenDriveConnects";
    m.group = ModuleGroup::ID::triggers;
    m.name = "Arm When a Drive Connects";
    m.enabledKey = ArmWhenDriveConnectsChoice::enabledKey.name;
    m.taglineSource = "On the charger, your closed Mac stays awake while a drive you choose is connected.";
    m.keywords = {"drive", "drives", "disk", "external", "USB", "Thunderbolt", "SSD", "backup", "Time Machine", "mount", "trigger", "automatic"};
    m.summarySource = armWhenDriveConnectsOneDriveTemplate;
    m.icon = armWhenDriveConnectsIcon();
    m.walkthrough = {
        {"Connect a drive and it arms",
         "While your Mac is plugged in with the lid open, connecting a drive you chose arms Quillmoor by itself, with one notification. The menu bar icon shows it's armed, so you can close the lid.",
         {108, 72},
         driveConnectScene},
        {"Eject it and your Mac sleeps",
         "When you eject or unplug the last drive you chose, Quillmoor disarms and your closed Mac sleeps normally. Unplugging the charger ends it at once.",
         {108, 72},
         driveEjectScene},
    };
    m.sentence = armWhenDriveConnectsLiveSentence;
    // The legacy keys are not listed, since the runtime moves their content into this list when it
    // starts.
    m.values = {ArmWhenDriveConnectsChoice::drivesKey};
    // The entry is moved out, so m must be complete by here. Designated initializers must follow
    // the order in which the members are declared.
    return {.entry = std::move(m),
            .makeRuntime = [](std::weak_ptr<ModuleHost> host) { return ArmWhenDriveConnectsRuntime::make(host); },
            // Arms with the lid open, on external power only, and says so.
            .selfArm = SelfArmTrigger{.traits = {.needsLidOpen = true, .notifiesWhenArmed = true, .ownRequestOnly = false, .mayArmOnBattery = false},
                                      .rank = 40,
                                      .ending = SelfArmEnding::byItem}};
}
