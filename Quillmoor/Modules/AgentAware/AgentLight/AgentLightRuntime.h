#pragma once

// Agent Light's runtime: while the module is on it follows the agents, keeps
// the light's state, follows the session, lid, wake and power events of the
// hub and tells the MagSafe driver which value to show, or that the light
// goes back to macOS. It also holds the helper connection while armed and
// joins or leaves the helper's users. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Preferences/Preferences.h"
#include "AgentMonitor/Model/AgentThread.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightMagSafe.h"
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightState.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

class ModuleHost;

class AgentLightTimer {
public:
    virtual ~AgentLightTimer() = default;
    virtual void cancel() = 0;
};

class AgentLightLiveTimer final : public AgentLightTimer {
public:
    void cancel() override { timer.reset(); }
    std::optional<Dispatch::Timer> timer;
};

// Whether the Mac has a MagSafe 3 port; asked of the registry once per process.
bool agentLightHasMagSafe3Port();
// Whether a MagSafe 3 connector is plugged in now.
bool agentLightMagSafeConnected();

class AgentLightRuntime final : public ModuleRuntime, public std::enable_shared_from_this<AgentLightRuntime> {
public:
    static inline const Preferences::Key<bool> enabledKey{"agentLightEnabled", false};
    static constexpr double reassertDelays[] = {0.0, 2.0, 5.0};

    struct PowerReading {
        bool onBattery = false;
        std::optional<int> percent;
    };

    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        std::function<bool()> isReleased;
        // Absent: the runtime subscribes to the shared agent activity service.
        std::function<std::function<void()>(AgentActivityService::Handler)> subscribe;
        std::shared_ptr<AgentLightMagSafe> magSafe;
        std::shared_ptr<AgentLightHelperDriving> helper;
        std::function<bool()> magSafeConnected;
        std::function<std::shared_ptr<AgentLightTimer>(double seconds, std::function<void()> action)> schedule;
        std::function<std::vector<std::shared_ptr<void>>(std::weak_ptr<AgentLightRuntime>)> observe;
        std::function<Time::Date()> now;
        std::function<void(const std::string&)> log;
        // The power source at start.
        std::function<PowerReading()> power;
    };
    static Environment liveEnvironment();

    static std::shared_ptr<AgentLightRuntime> make(std::weak_ptr<ModuleHost> host, Environment environment);

    void start(bool lidClosed) override;
    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    void didWake(bool full) override;
    void powerChanged(bool onBattery, std::optional<int> percent) override;
    void sessionStarted(ArmSessionMode) override;
    void sessionPaused(ArmSessionMode) override;
    void sessionResumed(ArmSessionMode) override;
    void closedSessionStarted() override;
    void closedSessionEnded(const SessionEndReason&) override;
    void sessionEnded(const SessionEndReason&) override;
    void appWillQuit() override;
    void helperBecameReady() override;
    bool usesPrivilegedHelper() const override;

    bool isOn() const;
    void turnOn();
    void turnOff();
    void refresh();
    // Absent: the light goes back to macOS.
    std::optional<std::int64_t> target() const;
    void reevaluate();
    void updateConnectionHold();
    void releaseHelperIfUnneeded();
    void scheduleReassertTimers();
    // Every preferences change.
    void switchChanged();

    std::weak_ptr<ModuleHost> host;
    Environment env;
    bool started = false;
    bool lastSwitch = false;
    std::vector<std::shared_ptr<void>> observers;
    std::function<void()> cancelAgents;
    std::vector<AgentThread> threads;
    AgentLightState state = AgentLightState::none;
    std::shared_ptr<AgentLightTimer> expiryTimer;
    bool inClosedSession = false;
    AgentLightCharge charge;
    std::shared_ptr<AgentLightTimer> chargeTimer;
    std::vector<std::shared_ptr<AgentLightTimer>> reassertTimers;
    bool holdsConnection = false;

private:
    AgentLightRuntime(std::weak_ptr<ModuleHost> host, Environment environment);
    bool armed() const;
    void say(const std::string& line) const;
};
