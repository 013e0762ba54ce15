#pragma once
// Password After Close: its catalog entry and the factory of its runtime.

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"

ModuleDescriptor passwordAfterCloseModule();
