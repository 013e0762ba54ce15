// Awake While Connected's runtime, with the delegate as its host: the lid is
// read through the delegate's lid observer.

#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/AutoArm/AwakeWhileConnected/AwakeWhileConnected.h"

std::shared_ptr<ModuleRuntime> AppDelegate::makeAwakeWhileConnectedRuntime() {
    return AwakeWhileConnectedRuntime::make(moduleHostReference());
}
