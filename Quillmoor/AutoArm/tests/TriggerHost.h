#pragma once

// A module host for trigger runtimes: the test sets whether a session is
// armed and who its members are; the self-arm controller only records the
// conditions it is told (it is never ready, so nothing arms).

#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/SelfArmController.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct TriggerHost : ModuleHost {
    bool enabled = false;
    std::set<SelfArmOwner> members;
    std::shared_ptr<SelfArmController> controller;

    TriggerHost() {
        SelfArmController::Environment env;
        env.isReady = [] { return false; };
        env.isInCoreTransition = [] { return false; };
        env.alwaysOnModuleOn = [] { return false; };
        env.log = [](const std::string&) {};
        controller = SelfArmController::make(env);
    }
    bool isEnabled() const override { return enabled; }
    std::optional<ArmSessionMode> suspendedDisplaySessionMode() const override { return std::nullopt; }
    LidObserver* lidObserver() override { return nullptr; }
    bool kernelRestorePending() const override { return false; }
    ModuleRuntimeHub* moduleHub() override { return nullptr; }
    std::shared_ptr<SelfArmController> selfArm() override { return controller; }
    std::set<SelfArmOwner> selfArmMembers() override { return members; }
    bool hasSelfArmMembers() override { return !members.empty(); }
    SessionEndingPath sessionEndingPath(bool) override { return {}; }

    // What the controller was last told for the owner.
    std::optional<SelfArmCondition> condition(const SelfArmOwner& owner) const { return controller->arbiter.condition(owner); }
    bool holds(const SelfArmOwner& owner) const {
        auto c = condition(owner);
        return c && c->holds;
    }
};
