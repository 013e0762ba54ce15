#pragma once

// Agent Screen as the delegate drives it: the controller that keeps a closed
// Mac's panel on but dark while agents need the screen, the module switch it
// follows, and the panel's release when something else decides the displays.
// The delegate asks at an armed close and carries the switch-down out.
// Main thread only.

#include <functional>
#include <memory>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenAutoController.h"

class AgentScreenPart {
public:
    AgentScreenPart();
    AgentScreenPart(const AgentScreenPart&) = delete;
    AgentScreenPart& operator=(const AgentScreenPart&) = delete;

    // Applies the stored switch now and follows it; `switchDown` puts the
    // dark panel to display sleep once agents no longer need it.
    void setUp(std::function<void()> switchDown);
    // Asked at an armed close with no other display hold: true keeps the
    // panel on but dark.
    bool lidDidClose(bool enabled, double now);
    // The panel is no longer the agents' (the lid opened, another display
    // holds it, a switch-down did not happen): back to idle, no off check.
    void releasePanel();

    bool isAsleep() const { return controller_->isAsleep(); }
    // Following the agents' activity (the switch is on).
    bool followsAgents() const { return controller_->subscription != nullptr; }
    AgentScreenAuto::Phase phase() const { return controller_->state.phase; }
    // The off check is set for when the off time runs out.
    bool offCheckPending() const { return controller_->timer.isValid(); }

private:
    void settingChanged();

    std::shared_ptr<AgentScreenAutoController> controller_;
    Preferences::Observation switchObserver_;
};
