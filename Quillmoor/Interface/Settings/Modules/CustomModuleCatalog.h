#pragma once

// What the Modules pane reaches of the user-defined modules: their catalog
// entries, the "QuillmoorCustomModulesDidChange" notification, the master
// switch and moving a module to the Trash. Each is the user-module
// registry's by default and replaceable (tests).

#include <functional>
#include <memory>
#include <vector>

#include "Quillmoor/ModuleFramework/QuillModule.h"

namespace CustomModuleCatalog {

// The Custom group's entries: the user-defined modules, then Make Your Own.
extern std::function<std::vector<QuillModule>()> catalogModules;
// The master switch.
extern std::function<bool()> isEnabled;
// Stores the master switch, rewrites the modules' status files and announces the change.
extern std::function<void(bool on)> setEnabled;
// Forgets the module's settings, drops its entry, announces the change and
// moves its folder to the Trash.
extern std::function<void(const QuillModule&)> moveToTrash;
// Observes the change notification while the returned token lives.
extern std::function<std::shared_ptr<void>(std::function<void()>)> observeChanges;

}  // namespace CustomModuleCatalog
