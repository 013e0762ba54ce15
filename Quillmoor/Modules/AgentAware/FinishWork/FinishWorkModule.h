#pragma once
// Finish Work, Then Sleep: its catalog entry (the delegate drives it, so it has no runtime here).

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"

// The summary template the settings sentence fills; English source and localisation key.
extern const char* const finishWorkSummary;

ModuleDescriptor finishWorkModule();
