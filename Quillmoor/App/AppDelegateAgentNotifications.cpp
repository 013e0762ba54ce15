// Agent Notifications on the delegate's side: the module switch, read at
// launch and followed on every preference change.

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/App/AppDelegate.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

bool switchOn() { return Preferences::Defaults::standard()->boolForKey("agentNotificationsEnabled"); }

}  // namespace

void AppDelegate::installAgentNotifications() {
    agentNotifications->setActive(switchOn());
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    agentNotificationsSwitch = std::make_unique<ModuleSwitchWatcher>(Preferences::Defaults::standard(), "agentNotificationsEnabled",
                                                                     [weak](bool) {
                                                                         if (auto s = weak.lock()) s->agentNotificationsSettingChanged();
                                                                     });
}

void AppDelegate::agentNotificationsSettingChanged() {
    // On each change of the switch; the controller may already agree.
    const bool on = switchOn();
    if (on == agentNotifications->isSubscribed()) return;
    agentNotifications->setActive(on);
    DiagnosticLog::log(std::string("agent notifications: module ") + (on ? "on" : "off"));
}
