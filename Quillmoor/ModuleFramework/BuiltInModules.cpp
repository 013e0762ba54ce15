#include "Quillmoor/ModuleFramework/BuiltInModules.h"

BuiltInModuleEnvironment& builtInModuleEnvironment() {
    static BuiltInModuleEnvironment environment;
    return environment;
}

std::vector<std::uint32_t> blankWalkthroughFrame(std::optional<double>) {
    return std::vector<std::uint32_t>(108 * 72, 0);
}
