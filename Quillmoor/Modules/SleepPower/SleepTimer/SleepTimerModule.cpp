/*
 * Describes the timer to the module framework: the texts, search keywords, pictures and preference
 * keys that present it, and a factory that builds its runtime. The descriptor only points at the
 * runtime's keys, so the setting shown here and the one read at a start are the same.
 */
#include "Quillmoor/Modules/SleepPower/SleepTimer/SleepTimerModule.h"

#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/SleepPower/SleepTimer/SleepTimerArt.h"
#include "Quillmoor/Modules/SleepPower/SleepTimer/SleepTimerRuntime.h"

// %1$@ is where the minutes control goes: sleepTimerSentence uses this same text as its template.
// The last minute and the 30 seconds are also literals in the runtime, in tick and
// requestSleepNow, so text and code must change together.
const char* const sleepTimerSummary =
    "Start the timer from the Quillmoor menu and your Mac goes to sleep %1$@ later. The menu shows the minutes left; choose the row again to cancel. Over the last minute the sound fades out, and the volume comes back where it was when your Mac wakes or when you cancel. At the end, Quillmoor turns off and puts your Mac to sleep, even if other apps would keep it awake. If something still keeps it awake 30 seconds later, a notification names it.";

ModuleDescriptor sleepTimerModule() {
    QuillModule m;
    m.id = "sleepTimer";
    m.group = ModuleGroup::ID::time;
    m.name = "Sleep Timer";
    m.enabledKey = SleepTimerRuntime::enabledKey.name;
    m.taglineSource = "Your Mac goes to sleep after a set time, fading the music out.";
    m.keywords = {"sleep timer", "timer", "countdown", "bedtime", "night", "music", "podcast", "fade", "volume", "audio", "fall asleep"};
    m.summarySource = sleepTimerSummary;
    m.icon = SleepTimerArt::icon();
    m.walkthrough = {
        {"Start it from the menu bar",
         "Open the Quillmoor menu and choose Sleep in 30 Minutes, or the length you set on this page. The row counts down the minutes left; choose it again to cancel.",
         {108, 72},
         SleepTimerArt::paintMenuScene},
        {"The music fades, then your Mac sleeps",
         "Over the last minute the sound fades out and your Mac goes to sleep. When it wakes, the volume is back where it was.",
         {108, 72},
         SleepTimerArt::paintFadeScene},
    };
    m.sentence = sleepTimerSentence;
    m.values = {SleepTimerRuntime::minutesKey};
    // The live environment is made inside the lambda, so describing the module creates no runtime
    // and no volume control.
    return {std::move(m), [](std::weak_ptr<ModuleHost> host) { return SleepTimerRuntime::make(host, SleepTimerRuntime::liveEnvironment()); }};
}
