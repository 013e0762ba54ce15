#pragma once
// What a runtime shows in the status item and its menu beside its own item
// (ModuleMenuSlot): the rows it fills at the menu's fixed places and whether
// the armed session is its own. The host asks at every build and refresh.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// The status menu's fixed places a runtime may fill; the model each place
// takes is declared with the rows (Quillmoor/Modules/AgentAware/AgentMenuRows.h).
enum class ModuleMenuRowKind { agentStatus, finishWork, keepAwake };

struct ModuleMenuRow {
    ModuleMenuRowKind kind = ModuleMenuRowKind::agentStatus;
    // The menu shows the row.
    bool shown = false;
    // Built at every fill of the row and every live refresh of an open menu.
    std::function<std::any()> model;
    // The menu closed, whether it showed the row or not.
    std::function<void()> menuClosed;
};

// A row whose model the runtime builds at every fill (`build` of the
// runtime); held weakly, a runtime that is gone leaves the row its empty model.
template <class Runtime, class Build>
ModuleMenuRow modelRow(ModuleMenuRowKind kind, bool shown, std::weak_ptr<Runtime> runtime, Build build) {
    ModuleMenuRow row{.kind = kind, .shown = shown};
    row.model = [runtime, build]() -> std::any {
        using Model = decltype(build(std::declval<Runtime&>()));
        const auto held = runtime.lock();
        return held ? build(*held) : Model{};
    };
    return row;
}

struct ModuleRuntimeStatus {
    std::vector<ModuleMenuRow> rows;
    // The armed session is this runtime's own (its switch armed it or took
    // it over): the icon, the lid overlay and the Armed row show it.
    bool ownsArmedSession = false;
};

// Every runtime's status together, in hub order.
struct ModuleStatusBoard {
    // The first runtime to fill a place keeps it.
    std::map<ModuleMenuRowKind, ModuleMenuRow> rows;
    bool armedSessionOwnedByModule = false;

    // The row at `kind`; none when no runtime fills it.
    const ModuleMenuRow* row(ModuleMenuRowKind kind) const {
        const auto it = rows.find(kind);
        return it == rows.end() ? nullptr : &it->second;
    }
    bool shows(ModuleMenuRowKind kind) const {
        const auto* r = row(kind);
        return r && r->shown;
    }
};
