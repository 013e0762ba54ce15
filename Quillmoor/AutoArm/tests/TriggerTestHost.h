#pragma once
// A module host for trigger runtimes: its self-arm controller only records
// conditions (it decides nothing), and the session's members are set by the test.

#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/SelfArmController.h"

#include <set>

struct TriggerTestHost : ModuleHost {
    std::shared_ptr<SelfArmController> controller;
    std::set<SelfArmOwner> members;

    TriggerTestHost() {
        SelfArmController::Environment env;
        env.isReady = [] { return false; };
        env.isInCoreTransition = [] { return false; };
        env.alwaysOnModuleOn = [] { return false; };
        env.log = [](const std::string&) {};
        controller = SelfArmController::make(env);
    }
    bool isEnabled() const override { return !members.empty(); }
    std::optional<ArmSessionMode> suspendedDisplaySessionMode() const override { return std::nullopt; }
    LidObserver* lidObserver() override { return nullptr; }
    bool kernelRestorePending() const override { return false; }
    ModuleRuntimeHub* moduleHub() override { return nullptr; }
    std::shared_ptr<SelfArmController> selfArm() override { return controller; }
    std::set<SelfArmOwner> selfArmMembers() override { return members; }
    bool hasSelfArmMembers() override { return !members.empty(); }
    SessionEndingPath sessionEndingPath(bool) override { return {}; }

    std::optional<SelfArmCondition> condition(const std::string& owner) const {
        return controller->arbiter.condition(SelfArmOwner{owner});
    }
    // As after the user ended a session this owner held.
    void pauseUntilConditionEnds(const std::string& owner) {
        controller->arbiter.conditions[SelfArmOwner{owner}].pause = TriggerPause::untilConditionEnds;
    }
};
