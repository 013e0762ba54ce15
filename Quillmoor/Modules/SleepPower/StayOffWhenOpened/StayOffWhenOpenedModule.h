#pragma once
// Stay Off When Opened: its catalog entry and the factory of its runtime.

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"

ModuleDescriptor stayOffWhenOpenedModule();
