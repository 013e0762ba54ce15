// The one list of built-in modules: each named once, in catalog order (the
// order of the cards inside each group). The number beside a module with a
// runtime is the runtime's place in the hub, which creates the runtimes,
// delivers every event, asks its questions and quits them in that order.
#include "Quillmoor/Modules/BuiltInModuleList.h"

#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightModule.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsModule.h"
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenModule.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusModule.h"
#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsModule.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkModule.h"
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeModule.h"
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsModule.h"
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnectedModule.h"
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnectsModule.h"
#include "Quillmoor/Modules/AutoArm/HomeServer/HomeServerModule.h"
#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeModule.h"
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleModule.h"
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiModule.h"
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckModule.h"
#include "Quillmoor/Modules/ClosedLid/BluetoothOff/BluetoothOffModule.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockModule.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockModule.h"
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostModule.h"
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSoundModule.h"
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsModule.h"
#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterCloseModule.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/SleepPower/BatteryBudget/BatteryBudgetModule.h"
#include "Quillmoor/Modules/SleepPower/EjectOnSleep/EjectOnSleepModule.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedModule.h"
#include "Quillmoor/Modules/SleepPower/QuietClose/QuietCloseModule.h"
#include "Quillmoor/Modules/SleepPower/SleepMeansSleep/SleepMeansSleepModule.h"
#include "Quillmoor/Modules/SleepPower/SleepTimer/SleepTimerModule.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetModule.h"
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/SleepWhenIdleModule.h"
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpenedModule.h"
#include "Quillmoor/Modules/UserModules/CustomModulesRuntime.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <tuple>
#include <utility>

namespace {

struct ListedModule {
    ModuleDescriptor (*describe)();
    int hubPlace = 0;
};

const ListedModule listed[] = {
    {agentScreenModule, 28},
    {agentStatusModule, 22},
    {finishWorkModule, 27},  // after Lid-Close Sound and Quiet Close, so that it notes a close once they heard of it
    {agentNotificationsModule, 0},  // first, so that a click on an agent's notification is its own
    {capsLockModule, 24},  // before Low Power While Closed, whose start comes after its own
    {lidCloseSoundModule, 24},
    {quietCloseModule, 25},  // after Lid-Close Sound, whose sound it waits for
    {lowPowerWhileClosedModule, 26},
    {alwaysOnAtHomeModule, 0},  // with Agent Notifications before every other: it only follows its switch
    {homeServerModule, 3},
    {sleepWhenIdleModule, 1},  // first, so that it hears every event before the others
    {keepAwakeModule, 0},  // with the first: it ends an open-lid hold before any other runtime does
    {bagCheckModule, 23},
    {agentLightModule, 4},
    {sleepUntilResetModule, 5},
    {finishJobsModule, 6},
    {awakeWhileConnectedModule, 7},
    {batteryBudgetModule, 8},
    {sleepMeansSleepModule, 9},
    {stayOffWhenOpenedModule, 10},
    {fanBoostModule, 11},
    {bluetoothOffModule, 12},
    {lidShortcutsModule, 13},
    {ejectOnSleepModule, 14},
    {cleaningLockModule, 15},
    {sleepTimerModule, 16},
    {passwordAfterCloseModule, 17},
    {armWhileAppRunsModule, 18},
    {armOnWiFiModule, 19},
    {armOnScheduleModule, 20},
    {armWhenDriveConnectsModule, 21},
};

// The one runtime of the user-defined modules takes its place among the built-in ones.
constexpr int customModulesHubPlace = 2;

}  // namespace

const std::vector<ModuleDescriptor>& builtInModuleDescriptors() {
    static const std::vector<ModuleDescriptor> descriptors = [] {
        std::vector<ModuleDescriptor> made;
        for (const auto& module : listed) made.push_back(module.describe());
        return made;
    }();
    return descriptors;
}

std::vector<QuillModule> makeBuiltInModules() {
    std::vector<QuillModule> entries;
    for (const auto& descriptor : builtInModuleDescriptors()) entries.push_back(descriptor.entry);
    return entries;
}

std::vector<ModuleRuntimeHub::Entry> makeModuleHubEntries(std::weak_ptr<ModuleHost> host) {
    std::vector<std::tuple<int, ModuleRuntimeFactory, std::set<CoreStepKind>>> factories;
    const auto& descriptors = builtInModuleDescriptors();
    for (size_t i = 0; i < descriptors.size(); ++i) {
        if (descriptors[i].makeRuntime)
            factories.emplace_back(listed[i].hubPlace, descriptors[i].makeRuntime, descriptors[i].joins);
    }
    // The user modules' runtime joins no step of the core.
    factories.emplace_back(customModulesHubPlace, [](std::weak_ptr<ModuleHost> host) {
        return CustomModulesRuntime::make(std::move(host), CustomModuleRegistry::shared());
    }, std::set<CoreStepKind>{});
    std::stable_sort(factories.begin(), factories.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    std::vector<ModuleRuntimeHub::Entry> entries;
    for (const auto& [place, make, joins] : factories) entries.push_back({make(host), joins});
    return entries;
}

std::vector<std::shared_ptr<ModuleRuntime>> makeModuleRuntimes(std::weak_ptr<ModuleHost> host) {
    std::vector<std::shared_ptr<ModuleRuntime>> runtimes;
    for (auto& entry : makeModuleHubEntries(std::move(host))) runtimes.push_back(std::move(entry.runtime));
    return runtimes;
}
