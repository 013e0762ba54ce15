#include "Platform/Sim/SimState.h"

#include <cstdlib>
#include <system_error>

namespace Sim {

std::filesystem::path stateDirectory() {
    std::filesystem::path dir;
    if (const char* explicitDir = std::getenv("QUILLMOOR_SIM_DIR"); explicitDir && *explicitDir) {
        dir = explicitDir;
    } else if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
        dir = std::filesystem::path(xdg) / "quillmoor" / "sim";
    } else {
        const char* home = std::getenv("HOME");
        dir = std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "state" / "quillmoor" / "sim";
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

}  // namespace Sim
