#pragma once
// The single route by which core events reach the module runtimes: one queue,
// delivered head first to every runtime in registration order on the main
// thread, held back while the arming core is inside a transition.

#include "Quillmoor/Arming/SessionEventTracker.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

    // `now` is the system uptime in seconds.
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
    void endOpenLidHolds(const std::string& reason);
    // The runtimes' lidClosing and handBackHeld, at once and in order; what the
    // runtimes made of the close.
    LidClosing lidClosing(bool armed);
    void handBackHeld(const std::string& reason);
    void coreStarted();
    void stateRefreshed();
    void lowBatteryDisarmedOnCharger();
    void powerSourceChangeHandled(const PowerSourceChange& change);
    // The runtimes' at-once calls of the core's close edge, hot turn,
    // power-source change and quit (see ModuleRuntime).
    void lidCloseEdge(bool armed);
    void turnedHot(ThermalPressure pressure);
    void powerSourceChanging(bool onBattery, std::optional<int> percent);
    void quitBegins();
    void statusRefreshing();
    void afterLidSleepRestoreAtQuit();
    // Every disarm, an opening after a one-close session, a system wake, a
    // screens' wake and the launch step of the preference features.
    void disarming();
    void lidOpened();
    void systemWoke();
    void screensWoke();
    void preferenceFeaturesStart();
    // True once a runtime keeps the panel on; the runtimes after it are not asked.
    bool panelStaysOnThroughClose();
    void releaseClosedLidPanel();
    // Any runtime may hold the closed lid's panel on.
    bool mayHoldClosedLidPanel() const;
    // Every runtime is asked; true when one handed back itself.
    bool handBackThroughHelperAtQuit();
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
    // At once, in hub order, whether the hub has started or not.
    void eachRuntime(const std::function<void(ModuleRuntime&)>& call);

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
    std::deque<Event> pending_;
    size_t nextRuntime_ = 0;
};

// Seconds of system uptime, the hub's default clock.
double moduleHubUptime();
