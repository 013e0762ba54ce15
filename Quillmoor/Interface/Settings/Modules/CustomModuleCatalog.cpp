/*
 * Points each hook at the shared user-module registry. The defaults look the registry up when they
 * are called, not when these variables are initialised, so a hook replaced before its first call
 * never reaches the registry.
 */
#include "Quillmoor/Interface/Settings/Modules/CustomModuleCatalog.h"

#include "Quillmoor/Modules/UserModules/CustomModuleRegistry.h"

namespace CustomModuleCatalog {

std::function<std::vector<QuillModule>()> catalogModules = [] { return CustomModuleRegistry::shared().catalogModules(); };
std::function<bool()> isEnabled = [] { return CustomModuleRegistry::shared().isEnabled(); };
std::function<void(bool)> setEnabled = [](bool on) { CustomModuleRegistry::shared().setEnabled(on); };
std::function<void(const QuillModule&)> moveToTrash = [](const QuillModule& m) { CustomModuleRegistry::shared().moveToTrash(m); };
std::function<std::shared_ptr<void>(std::function<void()>)> observeChanges = [](std::function<void()> observer) {
    return CustomModuleRegistry::shared().observeChanges(std::move(observer));
};

}  // namespace CustomModuleCatalog
