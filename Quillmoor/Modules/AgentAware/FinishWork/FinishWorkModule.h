#pragma once
// Finish Work, Then Sleep: its catalog entry.

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"

// The summary template the settings sentence fills; English source and localisation key.
extern const char* const finishWorkSummary;

ModuleDescriptor finishWorkModule();
