// The one list of built-in modules: each named once, in catalog order (the
// order of the cards inside each group). The number beside a module with a
// runtime is the runtime's place in the hub, which creates the runtimes,
// delivers every event, asks its questions and quits them in that order.
#include "Quillmoor/Modules/BuiltInModuleList.h"

#include "Quillmoor/AgentAware/AgentLight/AgentLightModule.h"
#include "Quillmoor/AgentAware/AgentNotifications/AgentNotificationsModule.h"
#include "Quillmoor/AgentAware/AgentScreen/AgentScreenModule.h"
#include "Quillmoor/AgentAware/AgentStatus/AgentStatusModule.h"
#include "Quillmoor/AgentAware/FinishJobs/FinishJobsModule.h"
#include "Quillmoor/AgentAware/FinishWork/FinishWorkModule.h"
#include "Quillmoor/AgentAware/KeepAwake/KeepAwakeModule.h"
#include "Quillmoor/AutoArm/AppRuns/ArmWhileAppRunsModule.h"
#include "Quillmoor/AutoArm/AwakeWhileConnected/AwakeWhileConnectedModule.h"
#include "Quillmoor/AutoArm/DriveConnects/ArmWhenDriveConnectsModule.h"
#include "Quillmoor/AutoArm/HomeServer/HomeServerModule.h"
#include "Quillmoor/AutoArm/PluggedIn/AlwaysOnAtHomeModule.h"
#include "Quillmoor/AutoArm/Schedule/ArmOnScheduleModule.h"
#include "Quillmoor/AutoArm/WiFi/ArmOnWiFiModule.h"
#include "Quillmoor/ClosedLid/BagCheck/BagCheckModule.h"
#include "Quillmoor/ClosedLid/BluetoothOff/BluetoothOffModule.h"
#include "Quillmoor/ClosedLid/CapsLock/CapsLockModule.h"
#include "Quillmoor/ClosedLid/CleaningLock/CleaningLockModule.h"
#include "Quillmoor/ClosedLid/FanBoost/FanBoostModule.h"
#include "Quillmoor/ClosedLid/LidCloseSound/LidCloseSoundModule.h"
#include "Quillmoor/ClosedLid/LidShortcuts/LidShortcutsModule.h"
#include "Quillmoor/ClosedLid/PasswordAfterClose/PasswordAfterCloseModule.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/SleepPower/BatteryBudget/BatteryBudgetModule.h"
#include "Quillmoor/SleepPower/EjectOnSleep/EjectOnSleepModule.h"
#include "Quillmoor/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedModule.h"
#include "Quillmoor/SleepPower/QuietClose/QuietCloseModule.h"
#include "Quillmoor/SleepPower/SleepMeansSleep/SleepMeansSleepModule.h"
#include "Quillmoor/SleepPower/SleepTimer/SleepTimerModule.h"
#include "Quillmoor/SleepPower/SleepUntilReset/SleepUntilResetModule.h"
#include "Quillmoor/SleepPower/SleepWhenIdle/SleepWhenIdleModule.h"
#include "Quillmoor/SleepPower/StayOffWhenOpened/StayOffWhenOpenedModule.h"
#include "Quillmoor/UserModules/CustomModulesRuntime.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

struct ListedModule {
    ModuleDescriptor (*describe)();
    int hubPlace = 0;  // none for a module the delegate drives
};

const ListedModule listed[] = {
    {agentScreenModule},
    {agentStatusModule},
    {finishWorkModule},
    {agentNotificationsModule},
    {capsLockModule},
    {lidCloseSoundModule},
    {quietCloseModule},
    {lowPowerWhileClosedModule},
    {alwaysOnAtHomeModule},
    {homeServerModule, 3},
    {sleepWhenIdleModule, 1},  // first, so that it hears every event before the others
    {keepAwakeModule},
    {bagCheckModule},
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

std::vector<std::shared_ptr<ModuleRuntime>> makeModuleRuntimes(std::weak_ptr<ModuleHost> host) {
    std::vector<std::pair<int, ModuleRuntimeFactory>> factories;
    const auto& descriptors = builtInModuleDescriptors();
    for (size_t i = 0; i < descriptors.size(); ++i) {
        if (descriptors[i].makeRuntime) factories.emplace_back(listed[i].hubPlace, descriptors[i].makeRuntime);
    }
    factories.emplace_back(customModulesHubPlace, [](std::weak_ptr<ModuleHost> host) {
        return CustomModulesRuntime::make(std::move(host), CustomModuleRegistry::shared());
    });
    std::stable_sort(factories.begin(), factories.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<ModuleRuntime>> runtimes;
    for (const auto& [place, make] : factories) runtimes.push_back(make(host));
    return runtimes;
}
