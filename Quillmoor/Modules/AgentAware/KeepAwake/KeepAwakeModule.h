#pragma once
// Keep Awake: its catalog entry and the factory of its runtime.

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"

// The summary template the settings sentence fills; English source and localisation key.
extern const char* const keepAwakeSummary;

ModuleDescriptor keepAwakeModule();
