#pragma once
// Sleep Means Sleep: its catalog entry and the factory of its runtime.

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"

ModuleDescriptor sleepMeansSleepModule();
