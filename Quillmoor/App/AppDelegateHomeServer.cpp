// Home Server's runtime, with the delegate as its host.

#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/AutoArm/HomeServer/HomeServer.h"

std::shared_ptr<ModuleRuntime> AppDelegate::makeHomeServerRuntime() { return HomeServerRuntime::make(moduleHostReference()); }
