/*
 * Builds the descriptor through which the module framework reaches this feature: catalog texts,
 * icon, walkthrough pages, stored keys, settings sentence and self-arm traits. Nothing is started
 * here. The framework gets functions it can call later, one that builds the sentence and one that
 * makes the runtime for a given host. The runtime and the sentence don't call each other; both
 * work from the stored list of choices.
 */
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsModule.h"

#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsIcon.h"
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsRuntime.h"
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsScenes.h"
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsSentence.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

ModuleDescriptor armWhileAppRunsModule() {
    QuillModule m;
    m.id = "armWhileAppRuns";
    m.group = ModuleGroup::ID::triggers;
    m.name = "Arm While an App Runs";
    m.enabledKey = ArmWhileAppRunsChoice::enabledKey.name;
    m.taglineSource = "Your closed Mac stays awake while any app you choose runs.";
    m.keywords = {"application", "apps", "running", "launch", "quit", "render", "export", "final cut", "xcode", "trigger", "automatic"};
    // The one-app wording serves as the fixed summary, while the live sentence below picks its
    // wording by the number of chosen apps.
    m.summarySource = ArmWhileAppRunsSentence::oneAppTemplate;
    m.icon = armWhileAppRunsIcon();
    m.walkthrough = {
        {"Open an app and it arms",
         "While your Mac is plugged in with the lid open, opening an app you chose arms Quillmoor by itself, with one notification. The menu bar icon shows it's armed, so you can close the lid.",
         {108, 72},
         ArmWhileAppRunsIllustration::openPage},
        {"Quit them and your Mac sleeps",
         "When the last app you chose quits, Quillmoor disarms and your closed Mac sleeps normally. Unplugging it ends it at once.",
         {108, 72},
         ArmWhileAppRunsIllustration::quitPage},
    };
    m.sentence = ArmWhileAppRunsSentence::live;
    m.values = {ArmWhileAppRunsChoice::appsKey};
    // No environment is passed to make, so the runtime falls back to liveEnvironment().
    return {.entry = std::move(m),
            .makeRuntime = [](std::weak_ptr<ModuleHost> host) { return ArmWhileAppRunsRuntime::make(host); },
            // Arms with the lid open, on external power only, and says so.
            .selfArm = SelfArmTrigger{.traits = {.needsLidOpen = true, .notifiesWhenArmed = true, .ownRequestOnly = false, .mayArmOnBattery = false},
                                      .rank = 10,
                                      .ending = SelfArmEnding::byItem}};
}
