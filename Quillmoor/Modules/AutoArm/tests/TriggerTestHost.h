#pragma once
// A module host for trigger runtimes: its self-arm controller only records
// the conditions it is told (it is never ready, so nothing arms), and the
// session's members are set by the test.

#include "Quillmoor/ModuleFramework/tests/RecordingModuleHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

struct TriggerTestHost : RecordingModuleHost {
    std::set<SelfArmOwner> members;
    // Unset: armed while the session has members.
    std::optional<bool> enabled;

    bool isEnabled() const override { return enabled.value_or(!members.empty()); }
    std::set<SelfArmOwner> selfArmMembers() override { return members; }
    bool hasSelfArmMembers() override { return !members.empty(); }

    // What the controller was last told for the owner.
    std::optional<SelfArmCondition> condition(const SelfArmOwner& owner) const { return controller->arbiter().condition(owner); }
    std::optional<SelfArmCondition> condition(const std::string& owner) const { return condition(SelfArmOwner{owner}); }
    bool holds(const SelfArmOwner& owner) const {
        auto c = condition(owner);
        return c && c->holds;
    }
    // As after the user ended a session this owner held.
    void pauseUntilConditionEnds(const std::string& owner) {
        ASSERT_TRUE(holds(SelfArmOwner{owner}));
        controller->sessionActivityChanged(true);
        controller->sessionActivityChanged(false);
    }
};
