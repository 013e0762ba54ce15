#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// One built-in module's icon, as the registry gathers them.
struct ReferenceSprite {
    std::string id;
    std::string name;
    std::vector<std::string> rows;
};

// What the kit writer needs of the application.
struct KitWriterEnvironment {
    std::function<void(const std::string&)> log;
    // The built-in module art by module identifier (the examples' fallback).
    std::function<std::optional<std::vector<std::string>>(const std::string&)> builtInGlyph;
};

// Rewrites the kit when its .kit-version marker differs from "3 <bundle>";
// never fails to its caller (a failure is logged and retried next start).
void writeModuleKitIfNeeded(const std::string& kitFolder, const std::vector<ReferenceSprite>& sprites,
                            const std::string& bundlePath, const KitWriterEnvironment& environment);

// Writes the kit; returns the first error's description, or none. The new
// sdk folder is built beside the old one and swapped in whole, so a tool run
// meanwhile finds either kit complete.
std::optional<std::string> writeModuleKit(const std::string& kitFolder, const std::vector<ReferenceSprite>& sprites,
                                          const std::string& bundlePath, const KitWriterEnvironment& environment);

std::string moduleToolWrapperScript(const std::string& toolPath, const std::string& kitPath);
std::string kitVersionMarker(const std::string& bundlePath);
