#pragma once

// The registry of the user's module folders. It owns the kit folder
// ("Modules" inside the application-support folder); its start writes or
// refreshes the kit that agents and the quillmoor-module tool work in.

#include <filesystem>
#include <string>
#include <vector>

#include "QuillmoorModuleKit/Kit/KitWriter.h"

class CustomModuleRegistry {
public:
    static CustomModuleRegistry& shared();

    explicit CustomModuleRegistry(std::filesystem::path kitDirectory);

    const std::filesystem::path& kitDirectory() const { return kitDirectory_; }
    bool isStarted() const { return started_; }

    // Effective once: creates modules/, then writes the kit when it is out
    // of date for `bundlePath` (the running application bundle).
    void start(const std::string& bundlePath);
    // Starts with the bundle the running executable belongs to.
    void start();

    // The built-in catalog's 32 by 32 module icons, in catalog order.
    static std::vector<ReferenceSprite> builtInReferenceSprites();
    // <bundle>.app for an executable at <bundle>.app/Contents/MacOS/<name>.
    static std::string runningBundlePath();

private:
    std::filesystem::path kitDirectory_;
    bool started_ = false;
};
