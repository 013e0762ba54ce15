#pragma once

#include <filesystem>

namespace Sim {

// The simulated Mac's state directory, shared by every process:
// $QUILLMOOR_SIM_DIR, else $XDG_STATE_HOME/quillmoor/sim, else
// ~/.local/state/quillmoor/sim. Created on first use.
std::filesystem::path stateDirectory();

}  // namespace Sim
