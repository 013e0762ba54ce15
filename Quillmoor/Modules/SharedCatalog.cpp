// The shared catalog is made of the built-in list, so it lives beside the
// list, above the framework that declares it.
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"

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
