#pragma once
// Bag Check: its catalog entry (the delegate drives it, so it has no runtime here).

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"

ModuleDescriptor bagCheckModule();
