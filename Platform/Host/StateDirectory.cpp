/*
 * Forwards to Sim's state directory, so callers need no Sim header.
 */
#include "Platform/Host/StateDirectory.h"

#include "Platform/Sim/SimState.h"

namespace Host {

std::filesystem::path stateDirectory() { return Sim::stateDirectory(); }

}  // namespace Host
