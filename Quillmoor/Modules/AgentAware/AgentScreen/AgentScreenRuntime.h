#pragma once

// Agent Screen's runtime: the controller that keeps a closed Mac's panel on
// but dark while agents need the screen, and the module switch it follows.
// The core asks it through the hub at an armed close whether the panel stays
// on, tells it when the panel is no longer the agents', and reads at a
// termination signal whether it may hold the panel; it asks its environment
// to switch a dark panel down once agents no longer need it. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenAutoController.h"

class ModuleHost;

class AgentScreenRuntime final : public ModuleRuntime {
public:
    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        // Seconds since the reference date.
        std::function<double()> now;
        // Puts the dark panel to display sleep (the trigger names who asks).
        std::function<void(const std::string& trigger)> switchDown;
    };
    // The standard preferences, the wall clock and the host's switch-down.
    static Environment liveEnvironment(std::weak_ptr<ModuleHost> host);
    // None for `controller` makes one over the shared agent activity.
    static std::shared_ptr<AgentScreenRuntime> make(Environment environment,
                                                    std::shared_ptr<AgentScreenAutoController> controller = nullptr);
    AgentScreenRuntime(const AgentScreenRuntime&) = delete;
    AgentScreenRuntime& operator=(const AgentScreenRuntime&) = delete;

    // Applies the stored switch and follows it: at the launch's step for the
    // features that follow a preference, or at start when the hub runs
    // without that step. Once.
    void launchStep(LaunchStep& step) override;
    void start(bool) override { followSwitch(); }
    // The closed lid's panel: kept on at an armed close while agents need
    // the screen, let go when it is no longer theirs, and possibly held at a
    // termination signal.
    void panelStep(PanelStep& step) override;

    bool isAsleep() const { return controller_->isAsleep(); }
    // Following the agents' activity (the switch is on).
    bool followsAgents() const { return controller_->followsAgents(); }
    AgentScreenAuto::Phase phase() const { return controller_->phase(); }
    // The off check is set for when the off time runs out.
    bool offCheckPending() const { return controller_->offCheckPending(); }

private:
    AgentScreenRuntime(Environment environment, std::shared_ptr<AgentScreenAutoController> controller);
    void followSwitch();
    void settingChanged();
    bool switchOn() const { return environment_.defaults->value(AgentScreenAuto::enabledKey); }

    Environment environment_;
    std::shared_ptr<AgentScreenAutoController> controller_;
    Preferences::Observation switchObserver_;
    bool followsSwitch_ = false;
};
