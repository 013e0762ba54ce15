#pragma once

// Agent Notifications as the delegate drives it: the controller that posts
// and withdraws the agents' notifications, and the module switch it follows.
// The delegate offers it every notification click first. Main thread only.

#include <memory>

#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsController.h"
#include "Quillmoor/Arming/Shared/ModuleSwitchWatcher.h"

class AgentNotificationsPart {
public:
    AgentNotificationsPart();
    AgentNotificationsPart(const AgentNotificationsPart&) = delete;
    AgentNotificationsPart& operator=(const AgentNotificationsPart&) = delete;

    // Applies the stored switch now (silently) and follows it.
    void start();
    // True when the click is on one of this module's notifications.
    bool handle(const UserNotificationResponse& response) { return controller_->handle(response); }

    // Following the agents' activity (the switch is on).
    bool isSubscribed() const { return controller_->isSubscribed(); }

private:
    void settingChanged();

    std::shared_ptr<AgentNotificationsController> controller_;
    std::unique_ptr<ModuleSwitchWatcher> switch_;
};
