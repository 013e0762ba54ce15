// Agent Screen on the delegate's side: the module switch and the switch-down
// of a dark panel once agents no longer need the screen.

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/App/AppDelegate.h"

void AppDelegate::setUpAgentScreen() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    agentScreenAuto->onSwitchDown = [weak] {
        if (auto s = weak.lock()) s->agentScreenSwitchDown();
    };
    agentScreenAuto->window = [] { return AgentScreenAuto::offTime(*Preferences::Defaults::standard()); };
    agentScreenSettingChanged();
    agentScreenDefaultsObserver = Preferences::Defaults::standard()->observe(
        {AgentScreenAuto::enabledKey.name}, Dispatch::Queue::main(), [weak] {
            if (auto s = weak.lock()) s->agentScreenSettingChanged();
        });
}

// The controller ignores a repeat ("YES" after true reads the same).
void AppDelegate::agentScreenSettingChanged() {
    agentScreenAuto->setActive(Preferences::Defaults::standard()->value(AgentScreenAuto::enabledKey), true);
}

void AppDelegate::agentScreenSwitchDown() { switchDownDisplay("agent screen auto"); }
