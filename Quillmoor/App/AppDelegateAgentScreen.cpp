// Agent Screen on the delegate's side: the module switch and the switch-down
// of a dark panel once agents no longer need the screen.

#include "Quillmoor/App/AppDelegateAgentScreen.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/App/AppDelegate.h"

AgentScreenPart::AgentScreenPart() : controller_(AgentScreenAutoController::make(AgentActivityService::shared())) {}

void AgentScreenPart::setUp(std::function<void()> switchDown) {
    controller_->setOnSwitchDown(std::move(switchDown));
    settingChanged();
    // The part lives as long as the delegate that holds it; the observation goes with it.
    switchObserver_ = Preferences::Defaults::standard()->observe({AgentScreenAuto::enabledKey.name}, Dispatch::Queue::main(),
                                                                 [this] { settingChanged(); });
}

// The controller ignores a repeat ("YES" after true reads the same).
void AgentScreenPart::settingChanged() {
    controller_->setActive(Preferences::Defaults::standard()->value(AgentScreenAuto::enabledKey), true);
}

bool AgentScreenPart::lidDidClose(bool enabled, double now) { return controller_->lidDidClose(enabled, true, now); }

void AgentScreenPart::releasePanel() { controller_->releasePanel(); }

void AppDelegate::setUpAgentScreen() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    agentScreen.setUp([weak] {
        if (auto s = weak.lock()) s->agentScreenSwitchDown();
    });
}

void AppDelegate::agentScreenSwitchDown() { switchDownDisplay("agent screen auto"); }
