#pragma once
// Bag Check: its catalog entry and its runtime.

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"

ModuleDescriptor bagCheckModule();
