/*
 * Describes the schedule module to the app: its texts, icon, walkthrough, stored values, runtime
 * factory and the rules for arming by itself. The function only assembles a descriptor; the
 * schedule's behavior lives in the runtime that the factory makes and in the declared trigger.
 */
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleModule.h"

#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleIcon.h"
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleRuntime.h"
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleScenes.h"
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleSentence.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

// The numbered placeholders let a translation put the days and the time in another order. The text
// promises an open lid, external power and a notification, which `selfArm` below declares as
// traits, so a change to one needs a change to the other.
const char* const armOnScheduleSummary =
    "%1$@ from %2$@, while your Mac is plugged in, Quillmoor arms by itself, so you can close the lid. It arms at the start time, or when you open the lid during those hours, and posts one notification each time it arms. It never wakes a sleeping Mac. At the end time, Quillmoor disarms so your Mac sleeps normally. Unplug it and your Mac sleeps normally too. If you turn Quillmoor off during those hours, it waits until they start again.";

ModuleDescriptor armOnScheduleModule() {
    QuillModule m;
    m.id = "armOnSchedule";
    m.group = ModuleGroup::ID::triggers;
    m.name = "Arm on a Schedule";
    m.enabledKey = ArmOnScheduleKeys::enabled.name;
    m.taglineSource = "Quillmoor arms by itself on the days and hours you choose.";
    m.keywords = {"schedule", "hours", "night", "overnight", "nightly", "every night", "time window", "start time", "end time", "days", "weekdays", "weekend", "trigger", "automatic"};
    m.summarySource = armOnScheduleSummary;
    m.icon = armOnScheduleIcon();
    m.walkthrough = {
        {"It arms when your hours start",
         "At a start time on a day you chose, with your Mac plugged in and the lid open, Quillmoor arms by itself, with one notification. The menu bar icon shows it's armed, so you can close the lid.",
         {108, 72},
         ArmOnScheduleIllustration::startPage},
        {"Your Mac sleeps when they end",
         "When your hours end, Quillmoor disarms and your closed Mac sleeps normally. Unplugging it ends it at once.",
         {108, 72},
         ArmOnScheduleIllustration::endPage},
    };
    m.sentence = armOnScheduleSentence;
    // These are the two preference keys that hold the user's choices, the days and the hours.
    m.values = {{ArmOnScheduleKeys::days.name, std::nullopt}, {ArmOnScheduleKeys::windows.name, std::nullopt}};
    // The entry is moved into the descriptor, so `m` must be complete by here. The factory passes
    // on a weak pointer and doesn't keep the host alive.
    return {.entry = std::move(m),
            .makeRuntime = [](std::weak_ptr<ModuleHost> host) { return ArmOnScheduleRuntime::make(host); },
            // Arms with the lid open, on external power only, and says so.
            .selfArm = SelfArmTrigger{.traits = {.needsLidOpen = true, .notifiesWhenArmed = true, .ownRequestOnly = false, .mayArmOnBattery = false},
                                      .rank = 30,
                                      .ending = SelfArmEnding::byItem}};
}
