#pragma once
// A trigger module's handle on the self-arm controller: it reports only
// changes of its condition (or of its texts while holding).

#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/SelfArmArbiter.h"

#include <memory>
#include <optional>
#include <string>

class SelfArmLink {
public:
    SelfArmLink(SelfArmOwner owner, std::weak_ptr<ModuleHost> host)
        : owner(std::move(owner)), host(std::move(host)) {}

    void update(bool holds, const std::optional<std::string>& item = std::nullopt,
                const std::optional<std::string>& armedText = std::nullopt);

    const SelfArmOwner owner;
    std::weak_ptr<ModuleHost> host;
    bool holds = false;
    std::optional<std::string> item;
    std::optional<std::string> armedText;
};
