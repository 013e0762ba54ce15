// The shared catalog is made of the built-in list, so it lives beside the
// list, above the framework that declares it.
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"

#include <iterator>

const ModuleCatalog& ModuleCatalog::shared() {
    static const ModuleCatalog catalog = assemble(makeBuiltInModules());
    return catalog;
}

std::optional<QuillModule> ModuleCatalog::module(const std::string& id) {
    for (const auto& entry : shared().modules) {
        if (entry.id == id) return entry;
    }
    return std::nullopt;
}

std::function<bool()> LiveModuleEnvironment::isReleased(std::string moduleID) const {
    return [moduleID = std::move(moduleID)] { return ModuleCatalog::module(moduleID).has_value(); };
}

std::vector<std::string> LiveModuleEnvironment::settingsKeys(const std::string& moduleID, std::vector<std::string> alsoKeys) {
    std::vector<std::string> keys;
    if (const auto entry = ModuleCatalog::module(moduleID)) {
        keys.push_back(entry->enabledKey);
        for (const auto& value : entry->values) keys.push_back(value.key);
    }
    keys.insert(keys.end(), std::make_move_iterator(alsoKeys.begin()), std::make_move_iterator(alsoKeys.end()));
    return keys;
}

std::shared_ptr<void> LiveModuleEnvironment::observeSettings(const std::string& moduleID, std::function<void()> changed,
                                                             std::vector<std::string> alsoKeys) const {
    return std::make_shared<Preferences::Observation>(
        defaults->observe(settingsKeys(moduleID, std::move(alsoKeys)), Dispatch::Queue::main(), std::move(changed)));
}
