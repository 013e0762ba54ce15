#pragma once

// Agent Notifications' runtime: it follows the module switch (read silently
// when the hub starts it) and hands the controller every notification click
// the hub offers. The hub offers it clicks before any other runtime, since a
// click on an agent's notification is never another module's. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/Shared/ModuleSwitchWatcher.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsController.h"

class AgentNotificationsRuntime final : public ModuleRuntime {
public:
    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        std::shared_ptr<AgentNotificationsController> controller;
        std::function<void(const std::string&)> log;
    };
    // The standard preferences, a controller over the shared agent activity
    // service and the notification centre, and the diagnostic log.
    static Environment liveEnvironment();
    static std::shared_ptr<AgentNotificationsRuntime> make(Environment environment);
    AgentNotificationsRuntime(const AgentNotificationsRuntime&) = delete;
    AgentNotificationsRuntime& operator=(const AgentNotificationsRuntime&) = delete;

    // Applies the stored switch now, without a log line, and follows it.
    void start(bool lidClosed) override;
    // True when the click is on one of this module's notifications.
    bool handleNotificationResponse(const UserNotificationResponse& response) override;

    // Following the agents' activity (the switch is on).
    bool isSubscribed() const { return environment_.controller->isSubscribed(); }

private:
    explicit AgentNotificationsRuntime(Environment environment) : environment_(std::move(environment)) {}
    bool switchOn() const;
    void settingChanged();

    Environment environment_;
    std::unique_ptr<ModuleSwitchWatcher> switch_;
};
