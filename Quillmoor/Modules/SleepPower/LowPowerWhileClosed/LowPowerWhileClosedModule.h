#pragma once
// Low Power While Closed: its catalog entry.

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"

// The summary template the settings sentence fills; English source and localisation key.
extern const char* const lowPowerWhileClosedSummary;

ModuleDescriptor lowPowerWhileClosedModule();
