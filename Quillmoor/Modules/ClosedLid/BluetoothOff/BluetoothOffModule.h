#pragma once
// Bluetooth Off While Closed: its catalog entry and the factory of its runtime.

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"

ModuleDescriptor bluetoothOffModule();
