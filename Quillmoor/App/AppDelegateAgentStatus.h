#pragma once

// Agent Status as the delegate drives it: the controller that keeps the
// latest agent activity for the status menu's agent row, and the module
// switch it follows. The delegate builds the row from what this part holds.
// Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusController.h"
#include "Quillmoor/Arming/Shared/ModuleSwitchWatcher.h"

class AgentStatusPart {
public:
    AgentStatusPart();
    AgentStatusPart(const AgentStatusPart&) = delete;
    AgentStatusPart& operator=(const AgentStatusPart&) = delete;

    // Applies the stored switch now and follows it; `activityChanged` runs
    // after every change of the agents' activity (the open menu's row).
    void start(std::function<void()> activityChanged);

    // Subscribed to the agents' activity (the switch is on).
    bool isActive() const { return controller_->isActive(); }
    // The threads of the latest update; none while off.
    const std::vector<AgentThread>& threads() const { return controller_->latest.threads; }
    // The live subscription, present while on: a repeat of the switch keeps it.
    const AgentActivitySubscription* subscription() const { return controller_->subscription.get(); }

private:
    void settingChanged();

    std::shared_ptr<AgentStatusController> controller_;
    std::unique_ptr<ModuleSwitchWatcher> switch_;
};
