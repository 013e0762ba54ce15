#pragma once

// Human-readable views of the simulated Mac for quillmoor-sim.

#include "Platform/Sim/Machine.h"

#include <string>
#include <vector>

namespace Sim {

std::string describeMachine(const MachineState& state);
std::string formatTraceEntry(const TraceEntry& entry);
// "0610" style code of a display vendor or model.
std::string displayCode(uint32_t code);

}  // namespace Sim
