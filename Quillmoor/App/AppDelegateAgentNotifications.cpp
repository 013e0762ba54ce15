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
    agentNotificationsDefaultsObserver = Preferences::Defaults::standard()->addObserver(Dispatch::Queue::main(), [weak] {
        if (auto s = weak.lock()) s->agentNotificationsSettingChanged();
    });
}

void AppDelegate::agentNotificationsSettingChanged() {
    // Fires for every preference change; only a change of the switch counts.
    const bool on = switchOn();
    if (on == agentNotifications->isSubscribed()) return;
    agentNotifications->setActive(on);
    DiagnosticLog::log(std::string("agent notifications: module ") + (on ? "on" : "off"));
}
