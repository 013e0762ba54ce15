// User modules: the one runtime that runs them all, over the shared
// registry of module folders.

#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/UserModules/CustomModulesRuntime.h"

std::shared_ptr<ModuleRuntime> AppDelegate::makeCustomModulesRuntime() {
    return CustomModulesRuntime::make(moduleHostReference(), CustomModuleRegistry::shared());
}
