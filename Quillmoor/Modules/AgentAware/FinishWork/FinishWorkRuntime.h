#pragma once

// Finish Work's runtime: the controller that follows the agents and the app
// jobs, its module switch, the hand-off the status menu's row starts, the
// disarm toward sleep once the handed-off work is done, and the receipt owed
// to a Mac that slept with the lid closed (shown at the next lid open). It
// arms and disarms through its environment, which reaches the core. The hub
// starts it, calls it at once at every disarm, at the lid's edges and at the
// wakes, each at its step of the core's handling. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/SessionTypes.h"
#include "Quillmoor/Arming/Shared/ModuleSwitchWatcher.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/AgentAware/AgentMenuRows.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkController.h"

class ModuleHost;

class FinishWorkRuntime final : public ModuleRuntime, public std::enable_shared_from_this<FinishWorkRuntime> {
public:
    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        // Seconds since the reference date.
        std::function<double()> now;
        std::function<bool()> isArmed;
        // The clear of the lid-sleep flag is still owed after a failed disarm.
        std::function<bool()> restorePending;
        // None when the lid cannot be read.
        std::function<std::optional<bool>()> lidClosed;
        // Arms a one-close session as the menu's arm does; true when it applied.
        std::function<bool()> armForHandOff;
        // The hand-off takes over the session a self-arming module holds.
        std::function<void()> takeOverSession;
        // Disarms as the menu's Disarm does (a hand-off that found nothing).
        std::function<void()> disarmAsUser;
        // Ends the armed session now; true when the flag clear was confirmed.
        std::function<bool(const ArmEndReason&)> endSession;
        std::function<void()> refreshStatus;
        // The controller changed: an open menu row follows.
        std::function<void()> rowChanged;
        std::function<void(const std::string&)> log;
    };
    // The standard preferences, the wall clock, the host's core and the diagnostic log.
    static Environment liveEnvironment(std::weak_ptr<ModuleHost> host);
    // None for `controller` makes one over the shared agents and app jobs.
    static std::shared_ptr<FinishWorkRuntime> make(Environment environment,
                                                   std::shared_ptr<FinishWorkController> controller = nullptr);
    FinishWorkRuntime(const FinishWorkRuntime&) = delete;
    FinishWorkRuntime& operator=(const FinishWorkRuntime&) = delete;

    // Applies the stored switch now (silently) and follows it.
    void start(bool lidClosed) override;
    // A disarm's hand-back cancels a running hand-off, right after the pre-ending hooks.
    void handBackStep(HandBackStep& step) override;
    // A close is noted by a running hand-off, after the other runtimes heard
    // of it; an open cancels the hand-off and shows the receipt that is owed, once.
    void lidEdgeStep(LidEdgeStep& step) override;
    // Either wake looks at the work again.
    void wakeStep(WakeStep&) override { controller_->evaluate(environment_.now()); }

    // The status menu's row: hands the work off, arming for it when nothing
    // is armed and taking over a self-armed session otherwise.
    void handOffFromMenu();
    // The Finish Work row, shown while `rowOffered`.
    ModuleRuntimeStatus status() override;
    FinishWorkMenuModel menuModel();

    // Subscribed, or app jobs to hand off.
    bool isActive() const;
    bool isHandedOff() const { return controller_->isHandedOff(); }
    // The status menu offers the row: active, and a hand-off runs or there
    // is work to hand off; with no session armed, a pending lid-sleep
    // restore hides it.
    bool rowOffered() const;
    // The menu row's status line as it reads now.
    std::string menuStatus() const { return controller_->currentMenuStatus(); }
    bool owesReceipt() const { return receipt_.has_value(); }

private:
    FinishWorkRuntime(Environment environment, std::shared_ptr<FinishWorkController> controller);
    void settingChanged();
    void workDone(const FinishWorkEnding& ending);

    Environment environment_;
    std::shared_ptr<FinishWorkController> controller_;
    std::optional<FinishWorkEnding> receipt_;
    std::unique_ptr<ModuleSwitchWatcher> switch_;
};
