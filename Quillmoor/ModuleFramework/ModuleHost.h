#pragma once
// The application delegate as module runtimes see it. Runtimes keep it
// without owning it and read the state they need through these members.

#include "Platform/IOKit/IOKit.h"
#include "Quillmoor/Arming/SessionTypes.h"
#include "Quillmoor/ModuleFramework/ModuleStatus.h"
#include "Quillmoor/ModuleFramework/SelfArmArbiter.h"
#include "Quillmoor/ModuleFramework/SessionEndingPath.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class LidObserver;
class ModuleRuntimeHub;
class OpenLidHolds;
class SelfArmController;

// What a runtime hears of the lid inside the core's own lid handling, at its
// place among the core's steps, where the hub's lid event (delivered once the
// handling is over) comes too late: a reading of the Mac at an opening is
// taken before the core ends a one-close session or anything arms by itself.
struct CoreLidFollower {
    // Once, when the core has opened the root power domain and is about to
    // watch the lid; never when it could not open it.
    std::function<void(IOKit::io_service_t rootDomain)> coreStarted;
    // Every lid edge the core handles, closed or opened.
    std::function<void(bool closed)> lidEdge;
};

class ModuleHost {
public:
    virtual ~ModuleHost() = default;

    // A session is armed now.
    virtual bool isEnabled() const = 0;
    // The mode of a session paused for an external display; none when not paused.
    virtual std::optional<ArmSessionMode> suspendedDisplaySessionMode() const = 0;
    // The core's lid observer; none before it exists.
    virtual LidObserver* lidObserver() = 0;
    // The clear of the lid-sleep flag is still owed after a failed disarm.
    virtual bool kernelRestorePending() const = 0;
    virtual ModuleRuntimeHub* moduleHub() = 0;
    // The claims that keep the Mac awake with the lid open; the core ends
    // them. None from a host without a core.
    virtual std::shared_ptr<OpenLidHolds> openLidHolds() { return nullptr; }
    // The self-arm controller, created on first use.
    virtual std::shared_ptr<SelfArmController> selfArm() = 0;
    // The owners whose self-arm holds the current session; empty when nothing is armed or paused.
    virtual std::set<SelfArmOwner> selfArmMembers() = 0;
    virtual bool hasSelfArmMembers() = 0;
    // Builds the session-ending path for a module; every module passes true.
    virtual SessionEndingPath sessionEndingPath(bool defersDuringCoreTransition) = 0;
    // Follows the lid inside the core's handling; a follower added after the
    // core started hears `coreStarted` at once. A host without a core ignores it.
    virtual void followLidInsideCore(CoreLidFollower /*follower*/) {}
    // Opens Settings on the module's page (the catalog for an unknown id).
    virtual void showModulePage(const std::string& /*moduleID*/) {}
    // A runtime's status-menu row changed: an open menu fills it again from
    // the runtime's `status()`.
    virtual void menuRowChanged(ModuleMenuRowKind /*kind*/) {}
    // Arms through the core in the mode as the menu's arm does (a failed
    // display check shows its popup); true when the arm applied.
    virtual bool armFromMenu(ArmSessionMode /*mode*/) { return false; }
    // Disarms as the menu's Disarm does.
    virtual void disarmFromMenu() {}
    // The status item and an open menu show the state again (and the
    // runtimes hear the refresh).
    virtual void refreshStatus() {}
    // A runtime that kept a closed lid's panel on lets go of it: the dark
    // panel goes to display sleep, locking first; when the session no longer
    // stands with the lid closed and the panel dark, the hub's runtimes
    // release the panel instead (`trigger` names who asks).
    virtual void letGoOfClosedLidPanel(const std::string& /*trigger*/) {}
    // The Mac's power mode changed under the session: an armed host applies
    // the arm again. A host that keeps no session does nothing.
    virtual void reapplyArmAfterPowerModeChange() {}

    // A module takes the armed session over from the self-arming modules
    // that hold it, in its name (`by`, for the log). With a mode the session
    // goes on in that mode and is the module's own (a switch the user flips
    // to arm and disarm), which the status item and the session's
    // subscribers hear. A host that keeps no session does nothing.
    virtual void takeOverSession(const std::string& /*by*/, std::optional<ArmSessionMode> /*mode*/) {}
};
