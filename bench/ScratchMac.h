#pragma once

// A benchmark's own temporary simulated Mac and user folders: HOME, the XDG
// folders and the simulated Mac's directory under one new folder, set in
// this process's environment (and so in the programs it starts), with the
// application's settings file holding `settings`. Empty when the folder
// could not be made.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

inline std::filesystem::path makeScratchMac(const std::string& prefix, const std::string& settings) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return {};
    const fs::path root = pattern;
    for (const char* d : {"home", "data", "config/quillmoor", "state", "sim", "cache"}) fs::create_directories(root / d);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("QUILLMOOR_SIM_DIR", (root / "sim").c_str(), 1);
    std::ofstream(root / "config/quillmoor/com.orvane.quillmoor.json") << settings << "\n";
    return root;
}
