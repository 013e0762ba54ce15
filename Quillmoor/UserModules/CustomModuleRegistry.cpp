#include "Quillmoor/UserModules/CustomModuleRegistry.h"

#include <system_error>

#include "Platform/Foundation/ProcessInfo.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace fs = std::filesystem;

namespace {

bool is32By32(const std::vector<std::string>& rows) {
    if (rows.size() != 32) return false;
    for (const auto& row : rows)
        if (row.size() != 32) return false;
    return true;
}

}  // namespace

CustomModuleRegistry& CustomModuleRegistry::shared() {
    static CustomModuleRegistry registry(AppSupport::directory() / "Modules");
    return registry;
}

CustomModuleRegistry::CustomModuleRegistry(fs::path kitDirectory) : kitDirectory_(std::move(kitDirectory)) {}

std::vector<ReferenceSprite> CustomModuleRegistry::builtInReferenceSprites() {
    std::vector<ReferenceSprite> sprites;
    for (const auto& module : ModuleCatalog::shared().modules) {
        const auto& rows = module.icon.rows();
        if (is32By32(rows)) sprites.push_back({module.id, module.name, rows});
    }
    return sprites;
}

std::string CustomModuleRegistry::runningBundlePath() {
    const fs::path exe = Foundation::executablePath().value_or(fs::path());
    return exe.parent_path().parent_path().parent_path().string();
}

void CustomModuleRegistry::start() { start(runningBundlePath()); }

void CustomModuleRegistry::start(const std::string& bundlePath) {
    if (started_) return;
    started_ = true;
    std::error_code ec;
    fs::create_directories(kitDirectory_ / "modules", ec);  // the kit writer reports what really fails

    KitWriterEnvironment environment;
    environment.log = [](const std::string& line) { DiagnosticLog::log(line); };
    // The examples borrow built-in icons of any size the catalog has.
    environment.builtInGlyph = [](const std::string& id) -> std::optional<std::vector<std::string>> {
        auto module = ModuleCatalog::module(id);
        if (!module || module->icon.rows().empty()) return std::nullopt;
        return module->icon.rows();
    };
    writeModuleKitIfNeeded(kitDirectory_.string(), builtInReferenceSprites(), bundlePath, environment);
}
