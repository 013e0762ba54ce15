#pragma once

// Human-readable views of the simulated Mac for quillmoor-sim.

#include "Platform/Sim/Machine.h"
#include "Platform/SMC/SimulatedSMC.h"

#include <string>
#include <vector>

namespace Sim {

std::string describeMachine(const MachineState& state);
std::string formatTraceEntry(const TraceEntry& entry);
// "0610" style code of a display vendor or model.
std::string displayCode(uint32_t code);
// "ACLC 4: amber": the MagSafe light key and the colour it shows.
std::string magSafeLightText(const SMCState& smc);

}  // namespace Sim
