/*
 * Connects the auto controller to the module switch and to the host's closed-lid steps.
 * `followSwitch` installs the switch-down callback, applies the stored switch and then observes
 * it; `panelStep` turns the controller's answers into fields of the step. The environment supplies
 * preferences, clock and switch-down as replaceable parts.
 */
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenRuntime.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"

AgentScreenRuntime::Environment AgentScreenRuntime::liveEnvironment(std::weak_ptr<ModuleHost> host) {
    Environment environment;
    environment.defaults = Preferences::Defaults::standard();
    environment.now = [] { return Time::now().sinceReferenceDate; };
    // Holds the host weakly; once it is gone, a switch-down request does nothing.
    environment.switchDown = [host](const std::string& trigger) {
        if (auto h = host.lock()) h->letGoOfClosedLidPanel(trigger);
    };
    return environment;
}

std::shared_ptr<AgentScreenRuntime> AgentScreenRuntime::make(Environment environment,
                                                             std::shared_ptr<AgentScreenAutoController> controller) {
    if (!controller) controller = AgentScreenAutoController::make(AgentActivityService::shared());
    return std::shared_ptr<AgentScreenRuntime>(new AgentScreenRuntime(std::move(environment), std::move(controller)));
}

AgentScreenRuntime::AgentScreenRuntime(Environment environment, std::shared_ptr<AgentScreenAutoController> controller)
    : environment_(std::move(environment)), controller_(std::move(controller)) {}

void AgentScreenRuntime::launchStep(LaunchStep& step) {
    if (step.phase == LaunchStep::Phase::preferenceFeaturesStart) followSwitch();
}

void AgentScreenRuntime::followSwitch() {
    // Both `launchStep` and `start` can lead here, so the second call must not install a second
    // observation.
    if (followsSwitch_) return;
    followsSwitch_ = true;
    // The controller goes with the runtime, so its handler never outlives it.
    controller_->setOnSwitchDown([this] {
        if (environment_.switchDown) environment_.switchDown("agent screen auto");
    });
    // Applies the value already stored, without waiting for a change to it.
    settingChanged();
    // The observation goes with the runtime.
    switchObserver_ = environment_.defaults->observe({AgentScreenAuto::enabledKey.name}, Dispatch::Queue::main(),
                                                      [this] { settingChanged(); });
}

// The controller ignores a repeat ("YES" after true reads the same).
void AgentScreenRuntime::settingChanged() { controller_->setActive(switchOn(), true); }

void AgentScreenRuntime::panelStep(PanelStep& step) {
    switch (step.phase) {
    case PanelStep::Phase::question: {
        // Read once, so the answer and the reason given for declining rest on the same value.
        const bool on = switchOn();
        if (controller_->lidDidClose(on, true, environment_.now())) step.keptOn = true;
        else step.declinedBecause = on ? "agent screen auto: no agent needs the screen" : "agent screen access disabled";
        break;
    }
    case PanelStep::Phase::released: controller_->releasePanel(); break;
    case PanelStep::Phase::atSignal:
        // Only the asleep phase rules a hold out. Idle still counts as possible, so the answer may
        // be yes when no panel is held.
        if (switchOn() && !controller_->isAsleep()) step.mayBeHeld = true;
        break;
    }
}
