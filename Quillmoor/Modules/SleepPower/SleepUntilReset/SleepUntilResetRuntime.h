#pragma once

// Sleep Until Reset's runtime. During an armed closed-lid session on the
// charger, once no agent works and one it watched stopped on a usage limit,
// it asks the helper daemon to wake the Mac a minute after the reset and
// ends the session so that the Mac sleeps; at its own wake it arms again
// and holds the Mac awake while agents work, then asks for the next wake.
// Decisions are the pure plan, wake state and hold; everything the runtime
// does to the system goes through its environment. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetHelper.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetPlan.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetWakeState.h"

class ModuleHost;

enum class SleepUntilResetWakeDecision { arm, onBattery, lidOpen, early, missed };
const char* caseName(SleepUntilResetWakeDecision decision);

class SleepUntilResetRuntime final : public ModuleRuntime, public std::enable_shared_from_this<SleepUntilResetRuntime> {
public:
    static inline const Preferences::Key<bool> enabledKey{"sleepUntilResetEnabled", false};
    static constexpr double sleepDelay = 120;       // from planning to the earliest sleep
    static constexpr double confirmTimeout = 60;    // for the next wake after a hold
    static constexpr double nextWakeLead = 300;     // least lead of a next wake after a hold
    static constexpr double quitTimeout = 1.5;
    static constexpr double ownWakeEarly = 5;
    static constexpr double ownWakeLate = 90;

    using AgentsHandler = std::function<void(const std::vector<AgentThread>&, Time::Date)>;

    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        std::shared_ptr<RestoreJournal> journal;
        std::shared_ptr<SleepUntilResetWaking> driver;
        std::function<bool()> isReleased;
        std::function<std::vector<AgentThread>()> threads;
        std::function<std::vector<AgentLimit>()> limits;
        // Returns the closure that ends the subscription.
        std::function<std::function<void()>(AgentsHandler)> subscribe;
        // A one-shot timer; returns the closure that cancels it.
        std::function<std::function<void()>(Time::Date, std::function<void()>)> timer;
        std::function<std::optional<Time::Date>()> systemWakeTime;
        std::function<std::vector<std::shared_ptr<void>>(std::weak_ptr<SleepUntilResetRuntime>)> observe;
        std::function<Time::Date()> now;
        std::function<void(const std::string&)> log;
        // The host's lid reading (none without an observer or when unreadable)
        // and whether "Battery Power" provides the power.
        std::function<std::optional<bool>()> lidClosed;
        std::function<bool()> onBattery;
    };
    static Environment liveEnvironment(std::weak_ptr<ModuleHost> host);

    static std::shared_ptr<SleepUntilResetRuntime> make(std::weak_ptr<ModuleHost> host, Environment environment);

    // ModuleRuntime
    void start(bool lidClosed) override;
    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    void didWake(bool full) override;
    void powerChanged(bool onBattery, std::optional<int> percent) override;
    void sessionStarted(ArmSessionMode) override;
    void sessionWillEnd(const SessionEndReason& reason) override;
    void sessionEnded(const SessionEndReason& reason) override;
    void appWillQuit() override;
    void helperBecameReady() override;
    bool usesPrivilegedHelper() const override;

    void applySettings();
    void agentsChanged(const std::vector<AgentThread>& threads, Time::Date at);

    // Wake scheduling.
    void sendNextCall();
    void handleReply(const SleepUntilResetWakeReply& reply, const SleepUntilResetWakeState::Call& call);
    void releaseHelperIfIdle();
    void noteLaunchCancelFailure(const SleepUntilResetWakeReply& reply);

    // Session flow.
    bool readyToSleep(bool ignoringSelfArm) const;
    void replan(const std::vector<AgentThread>& threads, Time::Date now);
    // Adds the working threads to the watch (after emptying it when asked);
    // says when the watch grows, so a reader of the log knows who is waited on.
    void watchWorking(const std::vector<AgentThread>& threads, bool fresh);
    void cancelWakes();
    void letSleepWhenConfirmed(Time::Date now);
    void setTimer(Time::Date at, std::function<void(SleepUntilResetRuntime&)> action);
    void evaluateHold(Time::Date now, std::optional<std::vector<AgentThread>> threads);
    void confirmTimedOut();
    void updateConnectionHold();

    std::weak_ptr<ModuleHost> host;
    Environment env;
    SleepUntilResetPhase phase;
    SleepUntilResetWatch watch;
    SleepUntilResetWakeState wake;
    bool isOn = false;
    std::function<void()> unsubscribe;
    std::function<void()> cancelTimer;
    std::vector<std::shared_ptr<void>> observers;
    bool holdsHelper = false;
    bool holdsConnection = false;
    bool launchCancelInFlight = false;
    bool endingAsked = false;
    std::optional<std::vector<Time::Date>> refusedWakes;

private:
    SleepUntilResetRuntime(std::weak_ptr<ModuleHost> host, Environment environment);
    void log(const std::string& message) const;
    bool armed() const;
    bool paused() const;
    void clearTimer();
    void conditionEnded();
    void conditionStarted();
};

