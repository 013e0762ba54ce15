// Battery Budget's runtime, with the delegate as its host.

#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/SleepPower/BatteryBudget/BatteryBudget.h"

std::shared_ptr<ModuleRuntime> AppDelegate::makeBatteryBudgetRuntime() {
    return BatteryBudgetRuntime::make(moduleHostReference(), BatteryBudgetRuntime::liveEnvironment());
}
