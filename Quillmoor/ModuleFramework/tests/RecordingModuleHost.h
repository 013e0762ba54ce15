#pragma once

// A module host with no arming core behind it: never armed, no lid observer,
// no hub, no self-arm members, and a self-arm controller (knowing the
// built-in triggers) that only records what reaches it (never ready, so it decides nothing). A test overrides what
// it looks at.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/SelfArmController.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"

struct RecordingModuleHost : ModuleHost {
    std::shared_ptr<SelfArmController> controller;

    RecordingModuleHost() {
        SelfArmController::Environment env;
        env.isReady = [] { return false; };
        env.isInCoreTransition = [] { return false; };
        env.alwaysOnModuleOn = [] { return false; };
        env.log = [](const std::string&) {};
        env.triggers = selfArmTriggers(builtInModuleDescriptors());
        controller = SelfArmController::make(env);
    }
    bool isEnabled() const override { return false; }
    std::optional<ArmSessionMode> suspendedDisplaySessionMode() const override { return std::nullopt; }
    LidObserver* lidObserver() override { return nullptr; }
    bool kernelRestorePending() const override { return false; }
    ModuleRuntimeHub* moduleHub() override { return nullptr; }
    std::shared_ptr<SelfArmController> selfArm() override { return controller; }
    std::set<SelfArmOwner> selfArmMembers() override { return {}; }
    bool hasSelfArmMembers() override { return false; }
    SessionEndingPath sessionEndingPath(bool) override { return {}; }
};
