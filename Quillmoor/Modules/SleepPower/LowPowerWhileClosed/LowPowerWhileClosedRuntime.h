#pragma once

// Low Power While Closed's runtime: the controller made at the launch core's
// step for it, fed fresh conditions (the module's switches, armed, the lid,
// the power source) wherever the core refreshes them, and its two switches
// and the application becoming active followed here. A change of Low Power
// Mode makes the host apply the arm again; the quit's helper hand-back,
// before any runtime's appWillQuit, hands the setting back through the helper. The hub calls it at once at those steps,
// so its helper requests keep their place among the core's. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosed.h"

class ModuleHost;

class LowPowerWhileClosedRuntime final : public ModuleRuntime,
                                         public std::enable_shared_from_this<LowPowerWhileClosedRuntime> {
public:
    struct Environment {
        std::shared_ptr<BatteryLowPowerDriving> driver;
        std::shared_ptr<Preferences::Defaults> defaults;
        // Low Power Mode is on now.
        std::function<bool()> lowPowerOn;
        std::function<bool()> onBattery;
        // Calls `changed` on the main queue when one of the module's two
        // switches changes, and `active` when the application comes forward,
        // until the handles are dropped.
        std::function<std::vector<std::shared_ptr<void>>(std::function<void()> changed, std::function<void()> active)> observe;
    };
    // The helper, the standard preferences, the power settings and the power source.
    static Environment liveEnvironment();

    static std::shared_ptr<LowPowerWhileClosedRuntime> make(std::weak_ptr<ModuleHost> host, Environment environment);

    // At the launch core's start: makes the controller, starts it once with
    // the conditions now (handing back what the last run owes) and follows
    // the switches.
    void launchStep(LaunchStep& step) override;
    // Each refresh of the state feeds the conditions.
    void statusStep(StatusStep& step) override;
    // The quit's helper hand-back: the setting back through the helper, itself.
    void quitStep(QuitStep& step) override;
    bool usesPrivilegedHelper() const override { return !isQuiet(); }

    // An idle module that is off stays asleep through every refresh; one that
    // is engaged, restoring or owes a restore always hears it.
    void refresh();
    // The application coming forward is a retry trigger for a failed restore.
    void appBecameActive() { refresh(); }
    // Nothing under way and nothing owed (and so before the start).
    bool isQuiet() const { return !controller_ || controller_->isQuiet(); }
    // The conditions now, as the host and the preferences give them.
    LowPowerWhileClosedConditions conditions() const;
    // What the controller last acted on; none before the start.
    const LowPowerWhileClosedConditions* appliedConditions() const {
        return controller_ ? &controller_->appliedConditions() : nullptr;
    }

private:
    LowPowerWhileClosedRuntime(std::weak_ptr<ModuleHost> host, Environment environment)
        : host_(std::move(host)), environment_(std::move(environment)) {}
    void settingChanged();
    bool preference(const Preferences::Key<bool>& key) const { return environment_.defaults->value(key); }

    std::weak_ptr<ModuleHost> host_;
    Environment environment_;
    std::shared_ptr<LowPowerWhileClosedController> controller_;
    std::vector<std::shared_ptr<void>> observers_;
};
