#pragma once

// Keep Awake as a runtime: the controller and its session, the deadline
// timer, the agents a "while agents work" session follows and their re-check
// timer, the module switch and screen preference it follows, and the status
// menu's Keep Awake row with its own agent subscription. A session claims
// the host's open-lid holds, which the core ends at its close edge, hot turn
// and quit's first step, so that the session is over before the core acts on
// that edge; a power-source change ends it at once too. The row's choices
// start and stop it. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"
#include "Quillmoor/Modules/AgentAware/AgentMenuRows.h"
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeController.h"

class ModuleHost;

class KeepAwakeRuntime final : public ModuleRuntime, public std::enable_shared_from_this<KeepAwakeRuntime> {
public:
    // What the runtime reads of the Mac at a start; the controller's clock and
    // assertion calls (empty ones are the system's).
    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        std::function<int()> thermalState;  // the process thermal state
        std::function<bool()> onBattery;    // the providing power source is the battery
        std::function<std::optional<int>()> batteryPercent;
        std::function<double()> wallNow;    // seconds since 2001
        std::function<double()> clock;
        std::function<std::optional<std::uint32_t>(const std::string& type, const std::string& name)> createAssertion;
        std::function<bool(std::uint32_t)> releaseAssertion;
    };
    static Environment liveEnvironment();
    static std::shared_ptr<KeepAwakeRuntime> make(std::weak_ptr<ModuleHost> host, Environment env);

    // ---- the core's steps
    // A power-source change, before the core's battery checks.
    void powerStep(PowerStep& step) override;
    // A system wake: a deadline that passed in sleep ends the session, and
    // the timers, which stood still in sleep, are set again.
    void wakeStep(WakeStep& step) override;

    // ---- the status menu
    // The Keep Awake row: shown while the switch is on or a session runs.
    ModuleRuntimeStatus status() override;
    // The submenu as it reads now, with its choices' actions.
    KeepAwakeMenuModel menuModel();
    // A Keep Awake row's represented object: a duration token. Nothing once
    // the quit began.
    void startFromMenu(const std::optional<std::string>& token);
    void turnOff();
    void subscribeMenuAgents();
    void scheduleMenuAgentsRelease();

    // ---- read-only
    bool isActive() const { return controller_.isActive(); }
    // The menu shows the Keep Awake row while the switch is on or a session runs.
    bool rowShown() const;
    std::optional<KeepAwakeStartBlock> startBlock() const;
    bool anyAgentWorking() const;
    const std::optional<KeepAwakeController::Session>& session() const { return controller_.session(); }
    // The controller's clock (runs through sleep).
    double now() const { return controller_.now(); }
    // Assertions whose release failed and waits for a retry.
    bool holdsUnreleased() const { return controller_.holdsUnreleased(); }
    bool deadlineTimerSet() const { return deadlineTimer_.isValid(); }
    bool followsAgents() const { return agentsSubscription_ != nullptr; }
    bool agentsCheckSet() const { return agentsTimer_.isValid(); }
    bool menuFollowsAgents() const { return menuAgentsSubscription_ != nullptr; }

private:
    KeepAwakeRuntime(std::weak_ptr<ModuleHost> host, Environment env);
    void install();
    void changed();
    void scheduleDeadline();
    void deadlineFired();
    void syncAgents();
    void agentsUpdate(const AgentActivityUpdate& update);
    void scheduleAgentsCheck();
    void agentsTick();
    void settingChanged();
    void releaseMenuAgents(const std::string& generation);
    bool lidReadsClosed() const;

    std::weak_ptr<ModuleHost> host_;
    Environment env_;
    KeepAwakeController controller_;
    Dispatch::Timer deadlineTimer_;
    Preferences::Observation settingsObserver_;
    std::shared_ptr<AgentActivitySubscription> agentsSubscription_;
    Dispatch::Timer agentsTimer_;
    std::shared_ptr<AgentActivitySubscription> menuAgentsSubscription_;
    std::string menuAgentsGeneration_;
};
