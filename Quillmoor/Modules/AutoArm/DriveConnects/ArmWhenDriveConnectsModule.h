#pragma once
// Arm When a Drive Connects: its catalog entry and the factory of its runtime.

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"

ModuleDescriptor armWhenDriveConnectsModule();
