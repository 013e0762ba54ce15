/*
 * Turns framework values into log text: the case name of an automation arm kind, and a runtime's
 * dynamic class name without its qualification.
 */
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

std::string automationArmKindLogText(AutomationArmKind kind) {
    switch (kind) {
    case AutomationArmKind::url: return "url";
    case AutomationArmKind::appShortcut: return "appShortcut";
    case AutomationArmKind::configure: return "configure";
    }
    return "url";
}

std::string moduleRuntimeTypeName(const ModuleRuntime& runtime) {
    const char* mangled = typeid(runtime).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    // The name is already copied here, and free accepts the null a failed demangling returns.
    std::free(demangled);
    // Drop namespaces and enclosing classes, but never split inside template arguments.
    int depth = 0;
    // Start of the kept part: a::B<c::D> gives cut 3, so B<c::D> remains.
    size_t cut = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '<') ++depth;
        else if (c == '>') --depth;
        else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') cut = i + 2;
    }
    return name.substr(cut);
}
