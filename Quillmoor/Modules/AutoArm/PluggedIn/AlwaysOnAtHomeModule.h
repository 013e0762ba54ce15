#pragma once
// Always On While Plugged In: its catalog entry, its runtime and its self-arm trigger.

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"

// The summary template the settings sentence fills; English source and localisation key.
extern const char* const alwaysOnAtHomeSummary;

ModuleDescriptor alwaysOnAtHomeModule();
