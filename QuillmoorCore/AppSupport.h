#pragma once

// The per-user folder in which the application and the watchdog keep their
// files: "Quillmoor" inside the user's Application Support folder (on Linux
// $XDG_DATA_HOME, ~/.local/share).

#include <filesystem>

namespace AppSupport {

// Resolved, created (with missing parents) and set to 0700 on first use in a
// process; later uses return the same path without touching the disk.
// Failures to create or protect are ignored: the path is returned anyway.
const std::filesystem::path& directory();

// POSIX permissions 0700 / 0600 on the item; an error is ignored.
void protectDirectory(const std::filesystem::path& path);
void protectFile(const std::filesystem::path& path);

// Tests: forget the resolved folder, so that the next use resolves it again
// (after the test moved $XDG_DATA_HOME).
void resetForTesting();

}  // namespace AppSupport
