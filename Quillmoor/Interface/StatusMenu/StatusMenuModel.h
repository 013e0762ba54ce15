#pragma once

// The status menu's model: what one opening of the menu shows, and the rows
// that follow from it. Sessions are never paused in this application, so
// the model has no paused state and no re-arm rows.

#include <set>
#include <vector>

#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

struct StatusMenuState {
    bool kernelRestorePending = false;
    bool armed = false;
    bool agentStatus = false;
    bool finishWork = false;
    bool keepAwake = false;
    std::set<ModuleMenuSlot> moduleSlots;
    bool operator==(const StatusMenuState&) const = default;
};

struct StatusMenuRow {
    enum class Kind { restorePending, retryRestore, armed, armForNextClose, agentStatus, finishWork, keepAwake,
                      module, settings, quit, separator };
    Kind kind = Kind::separator;
    ModuleMenuSlot slot = ModuleMenuSlot::stayActiveStatus;  // for module rows only

    static StatusMenuRow of(Kind kind) { return {kind, ModuleMenuSlot::stayActiveStatus}; }
    static StatusMenuRow module(ModuleMenuSlot slot) { return {Kind::module, slot}; }
    bool operator==(const StatusMenuRow& o) const { return kind == o.kind && (kind != Kind::module || slot == o.slot); }
};

// Every slot in menu order.
inline constexpr ModuleMenuSlot allModuleMenuSlots[] = {ModuleMenuSlot::stayActiveStatus, ModuleMenuSlot::sleepTimer,
                                                        ModuleMenuSlot::cleaningLock};

// Sections in fixed order joined by one separator each.
std::vector<StatusMenuRow> statusMenuRows(const StatusMenuState& state);
