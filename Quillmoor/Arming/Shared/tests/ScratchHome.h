#pragma once

// A fresh folder under /tmp for one test, set as its home, its XDG data,
// config and state folders and its simulated Mac (`home`, `data`, `config`,
// `state`, `sim` inside it). Empty when the folder could not be made.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "QuillmoorCore/AppSupport.h"

inline std::filesystem::path makeScratchHome(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    const std::filesystem::path root = pattern;
    for (const char* sub : {"home", "data", "config", "state", "sim"}) std::filesystem::create_directories(root / sub);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    setenv("QUILLMOOR_SIM_DIR", (root / "sim").c_str(), 1);
    AppSupport::resetForTesting();
    return root;
}
