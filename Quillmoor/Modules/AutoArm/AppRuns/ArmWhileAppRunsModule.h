#pragma once
// Arm While an App Runs: its catalog entry and the factory of its runtime.

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"

ModuleDescriptor armWhileAppRunsModule();
