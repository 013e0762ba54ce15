/*
 * Connects the stored module switch to the controller. Starting applies the switch once and then
 * installs a watcher, whose callbacks read the switch again and pass real changes on. Clicks go
 * straight to the controller, which decides whether they are its own.
 */
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsRuntime.h"

#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsSettings.h"
#include "QuillmoorCore/DiagnosticLog.h"

AgentNotificationsRuntime::Environment AgentNotificationsRuntime::liveEnvironment() {
    Environment environment;
    environment.defaults = Preferences::Defaults::standard();
    environment.controller = AgentNotificationsController::make();
    environment.log = [](const std::string& line) { DiagnosticLog::log(line); };
    return environment;
}

std::shared_ptr<AgentNotificationsRuntime> AgentNotificationsRuntime::make(Environment environment) {
    return std::shared_ptr<AgentNotificationsRuntime>(new AgentNotificationsRuntime(std::move(environment)));
}

bool AgentNotificationsRuntime::switchOn() const { return environment_.defaults->value(AgentNotificationsKeys::enabled); }

void AgentNotificationsRuntime::start(bool) {
    // The watcher doubles as the mark of a started runtime, so a second start changes nothing.
    if (switch_) return;
    const bool on = switchOn();
    // Applied before the watcher exists; the same value is then given to the watcher as its
    // starting state.
    environment_.controller->setActive(on);
    // The watcher goes with the runtime, so its handler never outlives it.
    switch_ = std::make_unique<ModuleSwitchWatcher>(environment_.defaults, AgentNotificationsKeys::enabled.name, on,
                                                    [this](bool) { settingChanged(); });
}

void AgentNotificationsRuntime::settingChanged() {
    // On each change of the switch; the controller may already agree.
    const bool on = switchOn();
    // Returning here keeps the log to real transitions.
    if (on == environment_.controller->isSubscribed()) return;
    environment_.controller->setActive(on);
    environment_.log(std::string("agent notifications: module ") + (on ? "on" : "off"));
}

bool AgentNotificationsRuntime::handleNotificationResponse(const UserNotificationResponse& response) {
    return environment_.controller->handle(response);
}
