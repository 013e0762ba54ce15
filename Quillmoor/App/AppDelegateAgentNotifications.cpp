// Agent Notifications on the delegate's side: the module switch, read at
// launch and followed on every change.

#include "Quillmoor/App/AppDelegateAgentNotifications.h"

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsSettings.h"
#include "Quillmoor/App/AppDelegate.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

bool switchOn() { return Preferences::Defaults::standard()->value(AgentNotificationsKeys::enabled); }

}  // namespace

AgentNotificationsPart::AgentNotificationsPart() : controller_(AgentNotificationsController::make()) {}

void AgentNotificationsPart::start() {
    controller_->setActive(switchOn());
    // The watcher goes with the part, so its handler never outlives it.
    switch_ = std::make_unique<ModuleSwitchWatcher>(Preferences::Defaults::standard(), AgentNotificationsKeys::enabled.name,
                                                    [this](bool) { settingChanged(); });
}

void AgentNotificationsPart::settingChanged() {
    // On each change of the switch; the controller may already agree.
    const bool on = switchOn();
    if (on == controller_->isSubscribed()) return;
    controller_->setActive(on);
    DiagnosticLog::log(std::string("agent notifications: module ") + (on ? "on" : "off"));
}

void AppDelegate::installAgentNotifications() { agentNotifications.start(); }
