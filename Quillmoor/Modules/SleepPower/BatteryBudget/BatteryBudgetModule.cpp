/*
 * Describes Battery Budget to the module catalog: its texts, icon, walkthrough and settings
 * sentence, together with a factory that makes its runtime. The runtime is made only when the
 * factory is called with a host.
 */
#include "Quillmoor/Modules/SleepPower/BatteryBudget/BatteryBudgetModule.h"

#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/SleepPower/BatteryBudget/BatteryBudget.h"
#include "Quillmoor/Modules/SleepPower/BatteryBudget/BatteryBudgetArt.h"

// The placeholder stands where the settings sentence shows its editable percentage.
const char* const batteryBudgetSummary =
    "When you close the lid on an armed Mac, Battery Budget counts the battery the session uses. Once it has used %1$@, Quillmoor disarms so your Mac can sleep, and a notification tells you why. Only time on battery power counts. Opening the lid or disarming resets it, and the next close starts fresh.";

ModuleDescriptor batteryBudgetModule() {
    QuillModule m;
    // Must equal BatteryBudgetRuntime::moduleID, by which the live environment looks the module
    // up; with another id it would read as off and never count.
    m.id = "batteryBudget";
    m.group = ModuleGroup::ID::power;
    m.name = "Battery Budget";
    m.enabledKey = BatteryBudgetRuntime::enabledKey.name;
    m.taglineSource = "A closed session uses only the battery you allow, then sleeps.";
    m.keywords = {"budget", "drain", "percent", "reserve", "run flat", "battery limit", "battery life", "unplugged", "auto disarm"};
    m.summarySource = batteryBudgetSummary;
    m.icon = batteryBudgetIcon();
    m.walkthrough = {
        {"15 percent, then sleep",
         "Close the lid and Battery Budget counts the battery your Mac uses on battery power. At 15 percent, Quillmoor disarms so your Mac can sleep.",
         {108, 72},
         batteryBudgetIllustration},
    };
    m.sentence = batteryBudgetSentence;
    // The same key that the sentence writes and batteryBudgetPercent() reads.
    m.values = {BatteryBudgetRuntime::percentKey};
    return {std::move(m), [](std::weak_ptr<ModuleHost> host) { return BatteryBudgetRuntime::make(host, BatteryBudgetRuntime::liveEnvironment(host)); }};
}
