#pragma once
// A module host for runtime tests that only ask whether the Mac is armed
// and whether a display session waits suspended: no lid observer, hub or
// self-arm controller, and an empty session-ending path.

#include "Quillmoor/ModuleFramework/ModuleHost.h"

#include <optional>

struct ArmableHost : ModuleHost {
    explicit ArmableHost(bool armed = true) : armed(armed) {}
    bool armed;
    std::optional<ArmSessionMode> suspended;

    bool isEnabled() const override { return armed; }
    std::optional<ArmSessionMode> suspendedDisplaySessionMode() const override { return suspended; }
    LidObserver* lidObserver() override { return nullptr; }
    bool kernelRestorePending() const override { return false; }
    ModuleRuntimeHub* moduleHub() override { return nullptr; }
    std::shared_ptr<SelfArmController> selfArm() override { return nullptr; }
    std::set<SelfArmOwner> selfArmMembers() override { return {}; }
    bool hasSelfArmMembers() override { return false; }
    SessionEndingPath sessionEndingPath(bool) override { return {}; }
};
