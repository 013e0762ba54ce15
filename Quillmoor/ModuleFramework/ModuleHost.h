#pragma once
// The application delegate as module runtimes see it. Runtimes keep it
// without owning it and read the state they need through these members.

#include "Quillmoor/Arming/SessionTypes.h"
#include "Quillmoor/ModuleFramework/SelfArmArbiter.h"
#include "Quillmoor/ModuleFramework/SessionEndingPath.h"

#include <memory>
#include <optional>
#include <set>

class LidObserver;
class ModuleRuntimeHub;
class SelfArmController;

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
    // The self-arm controller, created on first use.
    virtual std::shared_ptr<SelfArmController> selfArm() = 0;
    // The owners whose self-arm holds the current session; empty when nothing is armed or paused.
    virtual std::set<SelfArmOwner> selfArmMembers() = 0;
    virtual bool hasSelfArmMembers() = 0;
    // Builds the session-ending path for a module; every module passes true.
    virtual SessionEndingPath sessionEndingPath(bool defersDuringCoreTransition) = 0;
    // The Mac's power mode changed under the session: an armed host applies
    // the arm again. A host that keeps no session does nothing.
    virtual void reapplyArmAfterPowerModeChange() {}
};
