#pragma once

// Low Power While Closed as the delegate drives it: the controller made at
// launch, fed fresh conditions after every change that may matter, its two
// switches and the application becoming active. The delegate gives it the
// conditions (armed, lid, power source) and carries out a change of Low
// Power Mode; the quit hands the setting back through `quitHandBack`.
// Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosed.h"

class LowPowerWhileClosedPart {
public:
    struct Host {
        std::function<LowPowerWhileClosedConditions()> conditions;
        std::function<void()> lowPowerModeChanged;
    };

    LowPowerWhileClosedPart() = default;
    LowPowerWhileClosedPart(const LowPowerWhileClosedPart&) = delete;
    LowPowerWhileClosedPart& operator=(const LowPowerWhileClosedPart&) = delete;

    // Makes the controller, starts it once with the conditions now, and
    // follows the switches and the application becoming active.
    void start(std::shared_ptr<BatteryLowPowerDriving> driver, std::function<bool()> lowPowerOn, Host host);
    // An idle module that is off stays asleep through every status refresh;
    // one that is engaged, restoring or owes a restore always hears it.
    void refresh();
    // The application coming forward is a retry trigger for a failed restore.
    void appBecameActive() { refresh(); }

    // Nothing under way and nothing owed (and so with no controller yet).
    bool isQuiet() const { return !controller_ || controller_->isQuiet(); }
    // The quit's hand-back: true when a restore was owed and asked for.
    std::function<bool()> quitHandBack() const;
    // What the controller last acted on; none before the start.
    const LowPowerWhileClosedConditions* appliedConditions() const {
        return controller_ ? &controller_->appliedConditions() : nullptr;
    }
    // Test probe: drops the controller and its observers, as before the launch made them.
    void reset();

private:
    void settingChanged();

    Host host_;
    std::shared_ptr<LowPowerWhileClosedController> controller_;
    // The preference and application-active observers.
    std::vector<std::shared_ptr<void>> observers_;
};
