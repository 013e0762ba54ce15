#pragma once
// The contract every module runtime implements. Every requirement has a
// default that does nothing, so a runtime overrides only what it needs.
//
// Adding a module:
//  1. Make its folder in its subsystem (Quillmoor/Modules/<Subsystem>/<Module>/):
//     a pure policy that takes a snapshot and returns an action, a runtime that
//     acts through closures in an environment record (they reach the Mac through Platform/<Group>/ headers), its
//     settings sentence, icon and walkthrough scenes, and tests/ beside: the
//     policy as a table, the runtime with a fake environment, and end-to-end
//     tests through the real program (Quillmoor/App/tests/RealAppTest.h).
//     The runtime overrides only the requirements it reacts to: start() for
//     launch state, lidChanged()/willSleep()/didWake() for the lid and sleep,
//     the session callbacks for arming, appWillQuit() to hand back what it holds.
//     A runtime that must act at a fixed step of the core's own handling
//     overrides the matching at-once call (lidClosing(), handBackHeld(),
//     quitBegins() and the others below, each with the step it comes at),
//     which the hub calls at once, there.
//  2. Write its descriptor, <Module>Module.cpp: the whole catalog entry (id,
//     keys with their defaults, texts, sentence, icon, scenes, the access it
//     needs, the turn-on action), the factory of its runtime and, when it
//     retires a stored key, the migration the launch runs. A module that
//     arms the Mac by itself declares its SelfArmTrigger there too (whether
//     it needs the lid open, notifies when armed, is considered only on its
//     own report, may arm on battery, is held by its switch alone; its rank
//     among the triggers, how its ending reads, its unplug notice) and
//     reports its condition through a SelfArmLink under its id: the self-arm
//     arbiter knows it by that declaration alone. What it needs of the
//     delegate it asks its ModuleHost.
//  3. Add its one line to Quillmoor/Modules/BuiltInModuleList.cpp, in catalog
//     order, with the runtime's place in the hub: the hub calls the runtimes
//     on the main queue, in that order. The catalog, hub-order and trigger
//     tests read the list. Outside the folder only two tests still name
//     modules: Quillmoor/Modules/tests/CatalogTableTests.cpp describes each
//     walkthrough page's loop and moments, and Quillmoor/ModuleFramework/tests/ModuleCatalogTests.cpp counts
//     the entries with an access, turn-on or availability hook.

#include "Quillmoor/Arming/SessionTypes.h"
#include "Quillmoor/ModuleFramework/ModuleStatus.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class QAction;

// The kind of an automation arm; its log text is the case name.
enum class AutomationArmKind { url, appShortcut, configure };
std::string automationArmKindLogText(AutomationArmKind kind);

// Where a runtime's status-menu item goes.
enum class ModuleMenuSlot { stayActiveStatus, sleepTimer, cleaningLock };

// The least of the user-notification vocabulary the contract names; the
// notification service owns the full types.
struct UserNotificationAction {
    std::string identifier;
    std::string title;
    bool foreground = false;
    bool operator==(const UserNotificationAction&) const = default;
};

struct UserNotificationCategory {
    std::string identifier;
    std::vector<UserNotificationAction> actions;
    bool operator==(const UserNotificationCategory&) const = default;
};

struct UserNotificationResponse {
    std::string actionIdentifier;
    std::string categoryIdentifier;
    std::string notificationIdentifier;
    // The posted request's user info (an object; empty when it had none).
    nlohmann::json userInfo = nlohmann::json::object();
};

// One lid-close edge as the runtimes see it inside the core's lid handling.
// A runtime that starts a sound for the close says how long it still plays,
// so that a runtime after it that silences the Mac waits for the sound.
struct LidClosing {
    // The session stands at this close.
    bool armed = false;
    // Seconds the close's sound still plays; none when no sound plays for this close.
    std::optional<double> soundPlaysFor;
};

// One power-source change as the runtimes see it inside the core's handling,
// read once for the whole change.
struct PowerSourceChange {
    // The change plugged the Mac in; the self-arm controller has already heard of it.
    bool pluggedIn = false;
    bool onBattery = false;
    std::optional<int> percent;
};

// A status-menu item a runtime builds; the status-menu builder shows it.
using StatusMenuItem = std::shared_ptr<QAction>;

class ModuleRuntime {
public:
    virtual ~ModuleRuntime() = default;

    virtual void start(bool /*lidClosed*/) {}
    virtual void lidChanged(bool /*closed*/, bool /*armed*/, bool /*externalDisplay*/) {}
    virtual void willSleep(bool /*lidClosed*/, bool /*armed*/, bool /*externalDisplay*/) {}
    virtual void didWake(bool /*full*/) {}
    virtual void powerChanged(bool /*onBattery*/, std::optional<int> /*percent*/) {}
    virtual void thermalChanged(ThermalPressure) {}
    virtual void sessionStarted(ArmSessionMode) {}
    virtual void sessionPaused(ArmSessionMode) {}
    virtual void sessionResumed(ArmSessionMode) {}
    virtual void closedSessionStarted() {}
    virtual void closedSessionEnded(const SessionEndReason&) {}
    // Runs synchronously while the core waits to end the session: keep it short.
    virtual void sessionWillEnd(const SessionEndReason&) {}
    virtual void sessionEnded(const SessionEndReason&) {}
    virtual bool wantsScreenLockEvents() const { return false; }
    virtual void screenLockChanged(bool /*locked*/) {}
    virtual std::vector<UserNotificationCategory> notificationCategories() const { return {}; }
    virtual bool handleNotificationResponse(const UserNotificationResponse&) { return false; }
    // A text refuses the arm and is the reason.
    virtual std::optional<std::string> automationArmRefusal(AutomationArmKind) { return std::nullopt; }
    virtual void endOpenLidHold(const std::string& /*reason*/) {}
    virtual std::optional<ModuleMenuSlot> statusMenuSlot() const { return std::nullopt; }
    virtual StatusMenuItem statusMenuItem() { return nullptr; }
    // The menu rows this runtime fills and whether the armed session is its
    // own; asked at every build and refresh of the status item and menu.
    // Not const: the rows carry closures that act on the runtime.
    virtual ModuleRuntimeStatus status() { return {}; }
    virtual void appWillQuit() {}
    // Called at once, not queued, from inside the core's handling, in hub
    // order and whether the hub has started or not: keep them short.
    // lidClosing comes at a close's edge, after the screen lock is asked for
    // and before the session hears of the close; handBackHeld where the core
    // hands back what a closed lid took: "lid opened" (before a one-close
    // session ends), "disarmed" (every disarm), "launch recovery" (before the
    // root power domain opens) and "quit" (before lid sleep is given back).
    virtual void lidClosing(LidClosing& /*closing*/) {}
    virtual void handBackHeld(const std::string& /*reason*/) {}
    // coreStarted comes once, at the launch core's step after the initial
    // disarm and before the helper client is hooked and anything arms by
    // itself: the place to hand back what the last run owes. stateRefreshed
    // comes wherever the core refreshes what follows the arm, the lid and the
    // power source: each status refresh, each lid edge (after the core's own
    // handling of it, before the session hears of it), each power-source
    // change and the helper's return.
    virtual void coreStarted() {}
    virtual void stateRefreshed() {}
    // The core's power handling: lowBatteryDisarmedOnCharger right after the
    // low-battery safety ended a session on the charger (the clear confirmed)
    // and before its notice; powerSourceChangeHandled at each power-source
    // change, after the armed session's check and the plug-in event, before
    // the change's state refresh.
    virtual void lowBatteryDisarmedOnCharger() {}
    virtual void powerSourceChangeHandled(const PowerSourceChange& /*change*/) {}
    // lidCloseEdge comes first at a close's edge, before the core's own close
    // handling; turnedHot when the thermal state turns hot, before the core's
    // thermal disarm; powerSourceChanging at each power-source change, before
    // the core's battery checks; quitBegins at the quit's first step, also for a duplicate instance.
    virtual void lidCloseEdge(bool /*armed*/) {}
    virtual void turnedHot(ThermalPressure) {}
    virtual void powerSourceChanging(bool /*onBattery*/, std::optional<int> /*percent*/) {}
    virtual void quitBegins() {}
    // statusRefreshing comes first in each status refresh, before the status
    // item, the menu and the lid overlay read what the runtimes answer.
    // afterLidSleepRestoreAtQuit comes in the quit right after lid sleep is
    // given back (confirmed or not) and before any runtime's appWillQuit.
    virtual void statusRefreshing() {}
    virtual void afterLidSleepRestoreAtQuit() {}
    // disarming comes at every disarm, session or not, right after the
    // pre-ending hooks and before anything held is handed back; lidOpened at
    // an opening once the core has ended a one-close session for it, before
    // the lid-open lock is applied; systemWoke at a system wake once the arm
    // is applied again, before anything arms by itself; screensWoke when the
    // screens wake, once the arm is applied again.
    virtual void disarming() {}
    virtual void lidOpened() {}
    virtual void systemWoke() {}
    virtual void screensWoke() {}
    // preferenceFeaturesStart comes once, at the launch core's step that
    // starts the features following a preference, before the launch's later
    // steps may change one: a runtime that must start from the stored value
    // applies it here.
    virtual void preferenceFeaturesStart() {}
    // The closed lid's panel, inside the core's handling of an armed close
    // that no other display holds: the hub asks in order until a runtime
    // keeps the panel on but dark (true), else the displays sleep.
    virtual bool keepsPanelOnThroughClose() { return false; }
    // The panel is no longer a runtime's to hold (the lid opened, another
    // display holds it, a switch-down did not happen).
    virtual void releaseClosedLidPanel() {}
    // Read at a termination signal while a closed lid's panel is dark: the
    // runtime may be holding it on.
    virtual bool mayHoldClosedLidPanel() const { return false; }
    // The quit's last step: a runtime that owes a setting the helper holds
    // asks for it back itself (a bounded wait); true when it did, and the
    // helper client then asks for nothing more.
    virtual bool handBackThroughHelperAtQuit() { return false; }
    virtual void helperBecameReady() {}
    virtual bool usesPrivilegedHelper() const { return false; }
};

// The runtime's type name without qualification, for log lines.
std::string moduleRuntimeTypeName(const ModuleRuntime& runtime);
