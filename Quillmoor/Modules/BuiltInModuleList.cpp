// The one list of built-in modules: each named once, in catalog order (the
// order of the cards inside each group). Where a runtime stands in the hub
// each descriptor declares itself; the list only names them.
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
#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHome.h"
#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeModule.h"
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleModule.h"
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiModule.h"
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckModule.h"
#include "Quillmoor/Modules/ClosedLid/BluetoothOff/BluetoothOffModule.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockModule.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockModule.h"
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostModule.h"
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSound.h"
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
#include "QuillmoorCore/DiagnosticLog.h"

#include <set>
#include <string>
#include <utility>

namespace {

// Function pointers, so that the list itself builds no descriptor. The position in it gives the
// catalog order, and through the two loops that skip modules without a runtime also the index by
// which the hub's order refers to a runtime.
ModuleDescriptor (*const listed[])() = {
    agentScreenModule,
    agentStatusModule,
    finishWorkModule,
    agentNotificationsModule,
    capsLockModule,
    lidCloseSoundModule,
    quietCloseModule,
    lowPowerWhileClosedModule,
    alwaysOnAtHomeModule,
    homeServerModule,
    sleepWhenIdleModule,
    keepAwakeModule,
    bagCheckModule,
    agentLightModule,
    sleepUntilResetModule,
    finishJobsModule,
    awakeWhileConnectedModule,
    batteryBudgetModule,
    sleepMeansSleepModule,
    stayOffWhenOpenedModule,
    fanBoostModule,
    bluetoothOffModule,
    lidShortcutsModule,
    ejectOnSleepModule,
    cleaningLockModule,
    sleepTimerModule,
    passwordAfterCloseModule,
    armWhileAppRunsModule,
    armOnWiFiModule,
    armOnScheduleModule,
    armWhenDriveConnectsModule,
};

// What the descriptors above declare as migrateStoredKeys, in their order
// (BuiltInModuleList.MigrationsAreTheDescriptorsOwn holds the two together).
void (*const listedMigrations[])(Preferences::Defaults&) = {
    migrateLidCloseSoundSettings,
    AlwaysOnAtHome::migrateChargerOnlyKeys,
};

// The one runtime of the user-defined modules, ordered among the built-in ones.
HubOrderEntry userModulesOrder() {
    // The user modules' runtime has no descriptor to declare its place, so the constraint stands
    // here: after "timeLimit", with the reason beside it.
    return {userModulesRuntimeID,
            {.after = {{"timeLimit",
                        "Sleep When Idle hears every event before the other runtimes of the original registration order"}}}};
}

}  // namespace

// The list is built inside a function-local static, so the first call pays for all descriptors and
// later calls return the same vector. Callers get a reference to shared, constant data and copy
// what they want to change.
const std::vector<ModuleDescriptor>& builtInModuleDescriptors() {
    static const std::vector<ModuleDescriptor> descriptors = [] {
        std::vector<ModuleDescriptor> made;
        made.reserve(std::size(listed));
        for (const auto describe : listed) made.push_back(describe());
        return made;
    }();
    return descriptors;
}

// The entries are copies, so the caller may change or move them without touching the shared
// descriptors.
std::vector<QuillModule> makeBuiltInModules() {
    std::vector<QuillModule> entries;
    entries.reserve(builtInModuleDescriptors().size());
    for (const auto& descriptor : builtInModuleDescriptors()) entries.push_back(descriptor.entry);
    return entries;
}

// Nothing is migrated here: the caller gets the function pointers and runs them on the defaults it
// chooses.
std::vector<void (*)(Preferences::Defaults&)> builtInStoredKeyMigrations() {
    return {std::begin(listedMigrations), std::end(listedMigrations)};
}

// The position of an entry here is the index that makeModuleHubEntries uses for its factories.
// Both walk the descriptors in the same order, skip those without makeRuntime and add the user
// modules at the end; a change to one walk must be made in the other too.
std::vector<HubOrderEntry> builtInHubOrderEntries() {
    std::vector<HubOrderEntry> entries;
    for (const auto& descriptor : builtInModuleDescriptors()) {
        if (descriptor.makeRuntime) entries.push_back({descriptor.entry.id, descriptor.order});
    }
    entries.push_back(userModulesOrder());
    return entries;
}

// Works in two passes: it first collects the factories in catalog order, then makes the runtimes
// in the hub's order. With factories A, B, C and the order 2, 0, 1 it makes C, then A, then B.
std::vector<ModuleRuntimeHub::Entry> makeModuleHubEntries(std::weak_ptr<ModuleHost> host) {
    struct Made {
        ModuleRuntimeFactory make;
        std::set<CoreStepKind> joins;
    };
    std::vector<Made> factories;
    for (const auto& descriptor : builtInModuleDescriptors()) {
        // The same test as in builtInHubOrderEntries. If the two differed, the indexes in the
        // order would pick the wrong factories.
        if (descriptor.makeRuntime) factories.push_back({descriptor.makeRuntime, descriptor.joins});
    }
    // The user modules' runtime joins no step of the core.
    factories.push_back({[](std::weak_ptr<ModuleHost> host) {
                             return CustomModulesRuntime::make(std::move(host), CustomModuleRegistry::shared());
                         },
                         {}});
    // The order is a list of indexes into the entries passed in, which line up one to one with the
    // factories. Errors in the declared order go to the diagnostic log.
    const auto order = hubOrderLoggingErrors(builtInHubOrderEntries(), [](const std::string& line) { DiagnosticLog::log(line); });
    std::vector<ModuleRuntimeHub::Entry> entries;
    // Runtimes come to life here and not in the loop above, so their construction follows the
    // hub's order as well. The host is copied for each factory; moving it would leave the later
    // ones with an empty pointer.
    for (size_t index : order) entries.push_back({factories[index].make(host), factories[index].joins});
    return entries;
}

// Keeps the order of the hub entries and drops the core steps each one joins.
std::vector<std::shared_ptr<ModuleRuntime>> makeModuleRuntimes(std::weak_ptr<ModuleHost> host) {
    std::vector<std::shared_ptr<ModuleRuntime>> runtimes;
    for (auto& entry : makeModuleHubEntries(std::move(host))) runtimes.push_back(std::move(entry.runtime));
    return runtimes;
}
