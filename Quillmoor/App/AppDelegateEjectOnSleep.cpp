// Eject on Sleep's runtime, with the delegate as its host; the drive watcher
// and the Time Machine probe come with its live environment.

#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/SleepPower/EjectOnSleep/EjectOnSleep.h"

std::shared_ptr<ModuleRuntime> AppDelegate::makeEjectOnSleepRuntime() {
    return EjectOnSleepRuntime::make(moduleHostReference(), EjectOnSleepRuntime::liveEnvironment(moduleHostReference()));
}
