#pragma once
// Quiet Close: its catalog entry.

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"

// The summary template the settings sentence fills; English source and localisation key.
extern const char* const quietCloseSummary;

ModuleDescriptor quietCloseModule();
