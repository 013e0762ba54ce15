#pragma once

// The power-management root domain of the simulated Mac: its user client
// (selector 12 sets and clears the lid-sleep flag) and its registry properties.

#include "Platform/IOKit/IOKit.h"

namespace IOKit {

ServiceClass rootDomainServiceClass();

// Keeps a connection's pre-built signal-context clear reachable without locks.
void registerSignalClear(io_connect_t handle, UserClient* client);
void unregisterSignalClear(io_connect_t handle);

}  // namespace IOKit
