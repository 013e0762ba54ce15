#pragma once

// Sleep When Idle: while a session runs with the lid closed, the module looks
// for work every 30 seconds (an agent running, an application job, audio,
// busy network, disk or processor); once nothing worked for the chosen
// minutes it ends the session so the Mac's lid sleep takes over, and tells
// the user why.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/BagCheckAssertion.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/IdlePolicy.h"

class ModuleHost;
class InlineSentence;
struct AgentActivityUpdate;

// The idle minutes setting, limited to 5...120; 15 when absent.
int sleepWhenIdleMinutes(const Preferences::Defaults& defaults);
std::shared_ptr<InlineSentence> sleepWhenIdleSentence(Preferences::Defaults& defaults);
void postSleepWhenIdleNotice(int minutes);

class SleepWhenIdleRuntime final : public ModuleRuntime, public std::enable_shared_from_this<SleepWhenIdleRuntime> {
public:
    static constexpr const char* moduleID = "timeLimit";
    static inline const Preferences::Key<bool> enabledKey{"timeLimitEnabled", false};
    static inline const Preferences::Key<std::int64_t> minutesKey{"sleepWhenIdleMinutes", 15};
    static constexpr double tickInterval = 30.0;

    struct Environment {
        std::function<bool()> isModuleOn;
        std::function<int()> minutes;
        std::function<double()> now;
        std::function<IdleCounters()> counters;
        std::function<bool()> audioPlaying;
        // Schedules `action` every interval; the answer stops it.
        std::function<std::function<void()>(double interval, std::function<void()> action)> repeatEvery;
        std::function<void(int minutes)> postNotice;
        std::function<void(const std::string&)> log;
        // Processes holding sleep-relevant power assertions (a failed scan: none).
        std::function<std::vector<BagCheckAssertion>()> holders;
        std::function<bool()> onBattery;
        std::int32_t ownPID = 0;
        // The agent activity service: a subscription whose handler hears every
        // update, and whether its latest update counts a running thread.
        std::function<std::shared_ptr<void>(std::function<void(const AgentActivityUpdate&)>)> subscribeAgents;
        std::function<bool()> agentRunning;
    };
    static Environment liveEnvironment();

    static std::shared_ptr<SleepWhenIdleRuntime> make(std::weak_ptr<ModuleHost> host, Environment environment);

    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    void didWake(bool full) override;
    void sessionPaused(ArmSessionMode) override { stopWatching("paused for an external display"); }
    void sessionResumed(ArmSessionMode) override;
    void closedSessionStarted() override { startWatching(); }
    void closedSessionEnded(const SessionEndReason& reason) override { stopWatching(reason.description()); }
    void sessionEnded(const SessionEndReason& reason) override { stopWatching(reason.description()); }
    void appWillQuit() override { stopWatching("quit"); }

    void startWatching();
    void tick();
    void stopWatching(const std::string& reason);
    void agentsChanged(const AgentActivityUpdate& update);
    IdleSample sampleWork(double now);

    bool isWatching() const { return policy.isRunning(); }

    std::weak_ptr<ModuleHost> host;
    Environment environment;
    SleepWhenIdlePolicy policy;
    IdleMeter meter;
    std::function<void()> stopTimer;
    std::shared_ptr<void> agents;
    std::set<IdleActivityReason> lastWork;

private:
    SleepWhenIdleRuntime(std::weak_ptr<ModuleHost> host, Environment environment);
    void stopRoutine();
    void write(const std::string& line) const;
};
