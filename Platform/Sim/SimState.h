#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace Sim {

// The simulated Mac's state directory, shared by every process:
// $QUILLMOOR_SIM_DIR, else $XDG_STATE_HOME/quillmoor/sim, else
// ~/.local/state/quillmoor/sim. Created on first use.
std::filesystem::path stateDirectory();

// A state file's whole text. Nothing when it is absent (`unusable` false) or
// when it is not a regular file or is larger than `limit` (`unusable` true):
// such a file is never waited on or loaded.
std::optional<std::string> readStateFile(const std::filesystem::path& path, bool* unusable = nullptr,
                                         std::size_t limit = 32 * 1024 * 1024);

// Holds the exclusive lock of the file `name` in the state directory for its
// lifetime, across every process of this Mac (and every thread: each holder
// opens the file anew). Without a usable file it holds nothing.
class StateFileLock {
public:
    explicit StateFileLock(const std::string& name);
    ~StateFileLock();
    StateFileLock(const StateFileLock&) = delete;
    StateFileLock& operator=(const StateFileLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace Sim
