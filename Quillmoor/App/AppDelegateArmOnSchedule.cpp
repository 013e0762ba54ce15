// Arm on a Schedule's runtime, with the delegate as its host and the live environment.

#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/AutoArm/Schedule/ArmOnScheduleRuntime.h"

std::shared_ptr<ModuleRuntime> AppDelegate::makeArmOnScheduleRuntime() { return ArmOnScheduleRuntime::make(moduleHostReference()); }
