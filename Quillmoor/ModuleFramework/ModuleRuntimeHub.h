#pragma once
// The single route by which core events reach the module runtimes: one queue,
// delivered head first to every runtime in registration order on the main
// thread, held back while the arming core is inside a transition. The core's
// own steps (CoreSteps.h) go around the queue: at once, in the same order, to
// the runtimes that join their kind.

#include "Quillmoor/Arming/SessionEventTracker.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ModuleRuntimeHub {
public:
    struct Event {
        enum class Kind {
            lid, willSleep, didWake, power, thermal, started, paused, resumed,
            closedEnded, ended, screenLock, closedStarted, helperReady
        };
        Kind kind = Kind::helperReady;
        bool a = false, b = false, c = false;   // lid/willSleep flags; didWake full; power onBattery; screenLock locked
        std::optional<int> percent;
        ThermalPressure pressure = ThermalPressure::nominal;
        ArmSessionMode mode = ArmSessionMode::oneClose;
        SessionEndReason reason;

        static Event lid(bool closed, bool armed, bool externalDisplay);
        static Event willSleep(bool lidClosed, bool armed, bool externalDisplay);
        static Event didWake(bool full);
        static Event power(bool onBattery, std::optional<int> percent);
        static Event thermal(ThermalPressure pressure);
        static Event started(ArmSessionMode mode);
        static Event paused(ArmSessionMode mode);
        static Event resumed(ArmSessionMode mode);
        static Event closedEnded(SessionEndReason reason);
        static Event ended(SessionEndReason reason);
        static Event screenLock(bool locked);
        static Event closedStarted();
        static Event helperReady();
    };

    struct PowerReading {
        bool onBattery = false;
        std::optional<int> percent;
        bool operator==(const PowerReading&) const = default;
    };

    using Log = std::function<void(const std::string&)>;

    // A runtime and the kinds of core step its descriptor joins.
    struct Entry {
        std::shared_ptr<ModuleRuntime> runtime;
        std::set<CoreStepKind> joins;
    };

    // `now` is the system uptime in seconds.
    ModuleRuntimeHub(std::vector<Entry> entries, std::function<bool()> readScreenLocked, Log log,
                     std::function<double()> now = {});
    // Every runtime joins every kind of step: for tests and fakes.
    ModuleRuntimeHub(std::vector<std::shared_ptr<ModuleRuntime>> runtimes,
                     std::function<bool()> readScreenLocked, Log log,
                     std::function<double()> now = {});

    const std::vector<std::shared_ptr<ModuleRuntime>>& runtimes() const { return runtimes_; }

    void start(bool lidClosed);
    void receive(const std::vector<SessionEvent::Kind>& kinds);
    void post(const Event& event);
    void helperBecameReady();
    void drain();
    void runPreEndingHooks(const SessionEndReason& reason);
    bool isQuietForReregistration() const;
    std::map<ModuleMenuSlot, StatusMenuItem> statusMenuItems() const;
    // Every runtime's rows and session claim, asked at once whether the hub
    // has started or not (the menu shows some rows before it starts).
    ModuleStatusBoard statusBoard() const;
    std::optional<std::string> automationArmRefusal(AutomationArmKind kind);
    // Ends what keeps the Mac awake with the lid open: the hold enders, in the
    // order they were added, then every runtime's endOpenLidHold.
    void endOpenLidHolds(const std::string& reason);
    // The host's own end of the holds it keeps outside the runtimes.
    void addOpenLidHoldEnder(std::function<void(const std::string& reason)> ender);
    // The core's step, at once, to the runtimes that joined its kind, in hub
    // order, started or not. The panel's question and its ask at a signal
    // stop at the first joiner that answers yes.
    void step(LaunchStep& step);
    void step(LidEdgeStep& step);
    void step(PanelStep& step);
    void step(PowerStep& step);
    void step(WakeStep& step);
    void step(HandBackStep& step);
    void step(StatusStep& step);
    void step(QuitStep& step);
    void refreshScreenLockPolling();
    bool handleNotificationResponse(const UserNotificationResponse& response);

    // The arming core's bracket around every state change. Closing the
    // outermost bracket drains while the depth is still 1, so handlers that
    // end the session during that drain still see a transition.
    void beginCoreTransition();
    void endCoreTransition();

    // Posts the lid event only when the lid differs from the one last posted
    // (or given at start).
    void lidChanged(bool closed, bool armed, bool externalDisplay);
    // One poll of the screen lock while polling: posts only a change.
    void pollScreenLock();
    // Told when polling the screen lock starts (true) or stops (false).
    void setScreenLockPollingObserver(std::function<void(bool)> observer);

    bool isInCoreTransition() const { return coreTransitionDepth_ > 0; }
    bool isRunningPreEndingHooks() const { return isEnding_; }
    bool isPollingScreenLock() const { return pollsScreenLock_; }
    bool hasSession() const { return hasSession_; }
    // The lid and screen lock as last known to the runtimes.
    std::optional<bool> knownLidClosed() const { return lastLidClosed_; }
    std::optional<bool> knownScreenLocked() const { return lastScreenLocked_; }

private:
    void queue(const Event& event);
    void deliver(ModuleRuntime& runtime, const Event& event);
    void openSession(bool paused, ArmSessionMode mode);
    // At once, in hub order, to the joiners of `kind` until `answered` holds.
    void eachJoiner(CoreStepKind kind, const std::function<void(ModuleRuntime&)>& call,
                    const std::function<bool()>& answered = {});

    std::function<bool()> readScreenLocked_;
    Log log_;
    std::function<void(bool)> onScreenLockPollingChanged_;
    std::function<double()> now_;
    bool isStarted_ = false;
    bool hasSession_ = false;
    bool isPaused_ = false;
    int coreTransitionDepth_ = 0;
    bool isEnding_ = false;
    bool pollsScreenLock_ = false;
    bool willEndSent_ = false;
    std::optional<bool> lastLidClosed_;
    std::optional<PowerReading> lastPower_;
    std::optional<bool> lastScreenLocked_;
    std::optional<double> lastEventAt_;
    std::vector<std::shared_ptr<ModuleRuntime>> runtimes_;
    // Beside runtimes_: what each joins; none for a hub of every kind.
    std::vector<std::set<CoreStepKind>> joins_;
    std::deque<Event> pending_;
    size_t nextRuntime_ = 0;
    std::vector<std::function<void(const std::string&)>> holdEnders_;
};

// Seconds of system uptime, the hub's default clock.
double moduleHubUptime();
