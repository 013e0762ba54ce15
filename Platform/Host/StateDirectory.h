#pragma once

#include <filesystem>

namespace Host {

// The folder that holds this machine's state, shared by every process on it
// (a process started for another machine names another). Created on first use.
std::filesystem::path stateDirectory();

}  // namespace Host
