#pragma once

// Where files live, and the few file operations every stand-in needs.
//
// The user's own places follow the Linux convention: the user's Application
// Support folder is $XDG_DATA_HOME (~/.local/share), preferences live under
// $XDG_CONFIG_HOME (~/.config). System places of the Mac
// ("/Library/Application Support/<label>", "/usr/bin/pmset", "/System/...")
// live inside the simulated Mac's state directory: `systemPath` maps them.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace FileManager {

// $HOME, else the password database's home folder, else "/".
std::filesystem::path homeDirectory();
// The Application Support folders of the user domain; the first is the one
// to use. $XDG_DATA_HOME when set to an absolute path, else ~/.local/share.
std::filesystem::path userApplicationSupportDirectory();
// $XDG_CONFIG_HOME when set to an absolute path, else ~/.config.
std::filesystem::path userConfigDirectory();
// $XDG_CACHE_HOME when set to an absolute path, else ~/.cache.
std::filesystem::path userCachesDirectory();
// $TMPDIR, else /tmp.
std::filesystem::path temporaryDirectory();

// The physical path of an absolute logical path of the Mac's system domain:
// <simulated Mac>/root/<logical path without its leading slash>. A relative
// path is returned as it is.
std::filesystem::path systemPath(std::string_view logicalPath);

// The whole file, or nothing when it cannot be read. Only a regular file is
// read: a FIFO or a device in its place is refused without blocking (errno
// ENODEV). State files pass the most they can hold as `maxBytes`; a larger
// file is refused too (EFBIG).
std::optional<std::string> readFile(const std::filesystem::path& path,
                                    std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// Replaces the file's content in one step (a reader sees the old content,
// the new one, or no file; never a part): writes a temporary file in the
// same folder, flushes it and renames it over the target. A new file gets
// `mode` (the process's file-creation mask applies); an existing regular
// file keeps its mode (a symbolic link is replaced, not followed, so the new
// file gets `mode`). False on any failure (errno tells which), leaving the old file
// in place. Failure point: while the file QUILLMOOR_FULL_DISK names exists,
// a file in the folder that holds it fails as on a full disk (ENOSPC).
[[nodiscard]] bool writeAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0666);

}  // namespace FileManager
