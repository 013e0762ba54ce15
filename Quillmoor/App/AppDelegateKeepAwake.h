#pragma once

// Keep Awake as the delegate drives it: the controller and its session, the
// deadline timer, the agents a "while agents work" session follows and their
// re-check timer, the module switch and screen preference it follows, and
// the status menu's "While Agents Work" row with its own agent subscription.
// The delegate hands it the lid, the status refresh and the menu row, and
// ends the session from its lid, thermal, power and quit paths.
// Main thread only; made shared so that the closures it hands out hold it weakly.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeController.h"

struct KeepAwakeMenuModel;

class KeepAwakePart : public std::enable_shared_from_this<KeepAwakePart> {
public:
    // What the part asks of the delegate.
    struct Host {
        std::function<void()> refreshStatus;
        std::function<std::optional<bool>()> readLidClosed;
        // Refills the open menu's "While Agents Work" row, when it is shown.
        std::function<void(bool canStart, bool anyAgentWorking)> refreshAgentsRow;
    };

    static std::shared_ptr<KeepAwakePart> make();

    // The controller's onChange and the preferences observer.
    void install(Host host);

    // ---- sessions
    // A Keep Awake row's represented object: a duration token.
    void start(const std::optional<std::string>& representedObject);
    std::optional<KeepAwakeEndReason> end(KeepAwakeEndReason reason) { return controller_.end(reason); }
    bool isActive() const { return controller_.isActive(); }
    std::optional<KeepAwakeStartBlock> startBlock() const;
    std::optional<KeepAwakeEndReason> powerChanged(bool onBattery, std::optional<int> percent, bool lowBatteryDisarm) {
        return controller_.powerChanged(onBattery, percent, lowBatteryDisarm);
    }
    // After a wake: a deadline that passed in sleep ends the session, and
    // the deadline timer, which stood still in sleep, is set again.
    void didWake();

    // ---- the status menu
    void subscribeMenuAgents();
    void scheduleMenuAgentsRelease();
    void refreshAgentsRow();
    KeepAwakeMenuModel menuModel() const;

    // ---- read-only
    const std::optional<KeepAwakeController::Session>& session() const { return controller_.session; }
    // The controller's clock (runs through sleep).
    double now() const { return controller_.now(); }
    // Assertions whose release failed and waits for a retry.
    bool holdsUnreleased() const { return !controller_.unreleased.empty(); }
    bool deadlineTimerSet() const { return deadlineTimer_.isValid(); }
    bool followsAgents() const { return agentsSubscription_ != nullptr; }
    bool agentsCheckSet() const { return agentsTimer_.isValid(); }
    bool menuFollowsAgents() const { return menuAgentsSubscription_ != nullptr; }

private:
    KeepAwakePart() = default;
    void changed();
    void scheduleDeadline();
    void deadlineFired();
    void syncAgents();
    void agentsUpdate(const AgentActivityUpdate& update);
    void scheduleAgentsCheck();
    void agentsTick();
    void settingChanged();
    void releaseMenuAgents(const std::string& generation);

    Host host_;
    KeepAwakeController controller_;
    Dispatch::Timer deadlineTimer_;
    Preferences::Observation settingsObserver_;
    std::shared_ptr<AgentActivitySubscription> agentsSubscription_;
    Dispatch::Timer agentsTimer_;
    std::shared_ptr<AgentActivitySubscription> menuAgentsSubscription_;
    std::string menuAgentsGeneration_;
};
