#pragma once

// What the Modules pane reaches of the user-defined modules: their catalog
// entries, the "QuillmoorCustomModulesDidChange" notification, the master
// switch's status files and moving a module to the Trash. The user-module
// registry fills the closures when it starts; until then there are no
// user-defined modules and the actions do nothing.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Quillmoor/ModuleFramework/QuillModule.h"

namespace CustomModuleCatalog {

inline constexpr const char* didChange = "QuillmoorCustomModulesDidChange";

// The catalog entries of the user-defined modules, in the registry's order.
extern std::function<std::vector<QuillModule>()> catalogModules;
// Rewrites the status files of every module folder (after the master switch changed).
extern std::function<void()> writeStatusFiles;
// Forgets the module's settings, drops its entry, announces the change and
// moves its folder to the Trash.
extern std::function<void(const QuillModule&)> moveToTrash;

class Observation {
public:
    Observation() = default;
    ~Observation();
    Observation(Observation&&) noexcept = default;
    Observation& operator=(Observation&&) noexcept;
    void cancel();

private:
    friend Observation observe(std::function<void()>);
    std::shared_ptr<std::function<void()>> handler_;
};

// Handlers run on the posting thread (the main thread), in order of registration.
[[nodiscard]] Observation observe(std::function<void()> handler);
void postDidChange();

}  // namespace CustomModuleCatalog
