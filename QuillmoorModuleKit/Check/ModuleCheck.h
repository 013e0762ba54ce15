#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuillmoorModuleKit/Check/ModuleFinding.h"
#include "QuillmoorModuleKit/Icon/ModuleIcon.h"
#include "QuillmoorModuleKit/Manifest/CustomModuleManifest.h"

// The result of checking one module folder; made only by run().
struct ModuleCheck {
    static constexpr const char* manifestFile = "module.json";
    static constexpr const char* iconFile = "icon.txt";

    std::string folder;
    std::optional<CustomModuleManifest> manifest;
    std::optional<ModuleIcon> icon;  // on the baseline
    std::vector<ModuleFinding> findings;

    std::vector<ModuleFinding> errors() const;
    std::vector<ModuleFinding> warnings() const;
    bool hasErrors() const;
    bool hasWarnings() const;
    bool isLoadable() const;
    std::string report() const;

    // What stands against reading the file under the byte limit, from its
    // attributes alone: a link, folder or other non-regular file, or its size.
    static std::optional<std::string> fileProblem(const std::string& path, int64_t limit);

    static ModuleCheck run(const std::string& folderPath, const std::vector<ModuleIcon::Reference>& others);

    friend bool operator==(const ModuleCheck& a, const ModuleCheck& b) = default;
};

// The .status.json record that the application keeps in every module folder.
struct ModuleStatus {
    enum class State { loaded, on, invalid, usingLastWorkingVersion, stopped, disabled };
    static constexpr const char* fileName = ".status.json";

    State state = State::loaded;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<std::string> recent;
    std::string checkedAt;

    static std::optional<State> stateFromRaw(std::string_view raw);
    static std::string rawValue(State state);

    // Pretty-printed with sorted keys.
    std::string encoded() const;
    static std::optional<ModuleStatus> decode(std::string_view bytes);

    friend bool operator==(const ModuleStatus& a, const ModuleStatus& b) = default;
};
