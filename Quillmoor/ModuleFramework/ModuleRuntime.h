#pragma once
// The contract every module runtime implements. Every requirement has a
// default that does nothing, so a runtime overrides only what it needs.
//
// Adding a module:
//  1. Make its folder in its subsystem (Quillmoor/Modules/<Subsystem>/<Module>/):
//     a pure policy that takes a snapshot and returns an action, a runtime that
//     acts through closures in an environment record, its icon (a settings
//     sentence and walkthrough scenes where it has them), and tests/ beside:
//     the policy as a table, the runtime with a fake environment, and
//     end-to-end tests through the real program (Quillmoor/App/tests/RealAppTest.h).
//     The closures reach the Mac through Platform/<Group>/ headers, except
//     where the arming layer already owns a part of it and knows what the
//     platform call alone does not say: the built-in panel's brightness goes
//     through Quillmoor/Arming/InternalDisplayBrightness.h, whose results say
//     when a closed lid has taken the panel offline. Read every result.
//     The runtime overrides only the requirements it reacts to: start() for
//     launch state, lidChanged()/willSleep()/didWake() for the lid and sleep,
//     the session callbacks for arming, appWillQuit() to hand back what it holds
//     (the last call it receives). A runtime that must act at a step of the
//     core's own handling (the lid's edges, the closed lid's panel, power,
//     wake, a hand-back, a status refresh, the launch, the quit) joins that
//     kind of step and overrides its one typed call (lidEdgeStep(),
//     handBackStep(), quitStep() and the others below). The call carries the
//     step's record (CoreSteps.h): its phase, whether the session stands,
//     where it comes from and what the core does next; the runtime acts on
//     the phases it cares about and writes the record's reply fields (the
//     closed lid's panel step asks who keeps the panel on; what a module does
//     to a closed lid comes at the lid's closing step, after the core's own
//     handling of the panel). What keeps the Mac awake with the lid open is
//     a claim on the host's openLidHolds(), which the core ends.
//  2. Write its descriptor, <Module>Module.cpp: the whole catalog entry (id,
//     keys with their defaults, texts, sentence, icon, scenes, the access it
//     needs, the turn-on action), the factory of its runtime and, when it
//     retires a stored key, the migration the launch runs. A module that
//     arms the Mac by itself declares its SelfArmTrigger there too (whether
//     it needs the lid open, notifies when armed, is considered only on its
//     own report, may arm on battery, is held by its switch alone; its rank
//     among the triggers, how its ending reads, its unplug notice) and
//     reports its condition through a SelfArmLink under its id: the self-arm
//     arbiter knows it by that declaration alone. The kinds of core step the
//     runtime joins go in `joins`: the hub hands it no step of another kind.
//     Where it must stand among the runtimes goes in `order` (HubOrder.h):
//     among the first or the last, after or before named modules, each rule
//     with its reason; the hub calls the runtimes on the main queue in the
//     order these give, and a cycle or an unknown name fails the order tests.
//     What it needs of the delegate it asks its ModuleHost; what it shows in
//     the status menu it answers in status().
//  3. Add its one line to Quillmoor/Modules/BuiltInModuleList.cpp, in catalog
//     order (and its header's include). The catalog, hub-order and trigger
//     tests read the list. Outside the folder only two tests still name
//     modules: Quillmoor/Modules/tests/CatalogTableTests.cpp describes each
//     walkthrough page's loop and moments, and Quillmoor/ModuleFramework/tests/ModuleCatalogTests.cpp counts
//     the entries with an access, turn-on or availability hook.

#include "Quillmoor/Arming/SessionTypes.h"
#include "Quillmoor/ModuleFramework/CoreSteps.h"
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
    virtual void helperBecameReady() {}
    virtual bool usesPrivilegedHelper() const { return false; }
    // The core's steps of the kinds the descriptor joins (see CoreSteps.h),
    // at once and in hub order: a runtime hears only the kinds it joined.
    virtual void launchStep(LaunchStep& /*step*/) {}
    virtual void lidEdgeStep(LidEdgeStep& /*step*/) {}
    virtual void panelStep(PanelStep& /*step*/) {}
    virtual void powerStep(PowerStep& /*step*/) {}
    virtual void wakeStep(WakeStep& /*step*/) {}
    virtual void handBackStep(HandBackStep& /*step*/) {}
    virtual void statusStep(StatusStep& /*step*/) {}
    virtual void quitStep(QuitStep& /*step*/) {}
};

// The runtime's type name without qualification, for log lines.
std::string moduleRuntimeTypeName(const ModuleRuntime& runtime);
