#pragma once

// proc_pidpath as the simulated Mac answers it: the path a process's
// executable has on the Mac, not where its file lies on this machine.
//
// An application the simulated Mac runs without a process of its own
// answers with the executable inside its bundle; a tool of the simulated
// Mac with its logical path (/usr/bin/pmset); a process started from a
// file inside the simulated Mac's root with the path under that root; any
// other process with its executable's path as it is.

#include <cstdint>
#include <optional>
#include <string>

namespace Workspace {

// None for a pid of no running process or application.
std::optional<std::string> processPath(int32_t pid);

}  // namespace Workspace
