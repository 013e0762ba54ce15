/*
 * Describes the module as data: texts, icon, walkthrough scenes, settings and a factory for its
 * runtime. Scenes, sentence and runtime are handed over as functions, so building the descriptor
 * starts no work.
 */
#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsModule.h"

#include "Quillmoor/Modules/AgentAware/FinishJobsCohort.h"
#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsIcon.h"
#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsRuntime.h"
#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsScenes.h"
#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsSentence.h"
#include "Quillmoor/Modules/AgentAware/HandOffScene.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

// The numbered placeholders stand in the same order as the values listed in finishJobsModule, the
// grace minutes first and the longest hold second. Reordering one side needs the other changed
// too.
const char* const finishJobsSummary =
    "While an app downloads, exports or backs up, choose Finish Work, Then Sleep in the menu bar and close the lid. Your Mac stays awake until those apps finish, then sleeps %1$@ after the last one. After %2$@ at most, it sleeps anyway. Apps that start a job later are not waited for, and external drives are kept from spinning down while the apps work. With Finish Work, Then Sleep on too, the same row waits for your agents and your apps. Opening the lid cancels it.";

ModuleDescriptor finishJobsModule() {
    QuillModule m;
    // FinishJobsRuntime::liveEnvironment uses the same string to look up the catalog and to
    // observe the settings, so a new id has to be changed there as well.
    m.id = "finishJobs";
    m.group = ModuleGroup::ID::awake;
    m.name = "Finish Jobs, Then Sleep";
    m.enabledKey = FinishJobsKeys::enabled.name;
    m.taglineSource = "Let downloads, exports and backups finish, then let your Mac sleep.";
    m.keywords = {"download", "downloads", "export", "render", "backup", "Time Machine", "copy", "jobs", "finish", "when done", "auto sleep", "drive"};
    m.summarySource = finishJobsSummary;
    m.icon = finishJobsIcon();
    m.walkthrough = {
        {"Choose it while apps work",
         "While an app downloads, exports or backs up, open the Quillmoor menu and choose Finish Work, Then Sleep. Then close the lid.",
         {108, 72},
         finishWorkHandOffScene},
        {"Your Mac sleeps when they finish",
         "Quillmoor keeps your Mac awake until those apps are done, then lets it sleep 2 minutes later. Open the lid to cancel. A notification tells you how it went.",
         {108, 72},
         finishJobsScene},
    };
    m.sentence = finishJobsSentence;
    m.values = {FinishJobsKeys::graceMinutes, FinishJobsKeys::maxHoldMinutes};
    // The live environment is read only when this factory is called. The host passed in is
    // ignored.
    return {std::move(m), [](std::weak_ptr<ModuleHost>) { return FinishJobsRuntime::make(FinishJobsRuntime::liveEnvironment()); }};
}
