#pragma once

// Finish Work as the delegate drives it: the controller that follows the
// agents and the app jobs, its module switch, and the receipt owed to a Mac
// that slept with the lid closed (shown at the next lid open). Arming for the
// hand-off and disarming toward sleep stay the delegate's: the part says when
// and the delegate's arm routine does it. The delegate calls it at launch
// (`start`), at the lid's edges, at wake, at disarm and quit (`cancel`), and
// for the status menu's row. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkController.h"
#include "Quillmoor/Arming/Shared/ModuleSwitchWatcher.h"

class FinishWorkPart {
public:
    // What the part asks of the delegate; the closures hold it weakly.
    struct Host {
        // The controller changed: an open menu row follows.
        std::function<void()> changed;
        // The handed-off work is done: the session ends toward sleep.
        std::function<void(const FinishWorkEnding&)> workDone;
    };

    FinishWorkPart();
    FinishWorkPart(const FinishWorkPart&) = delete;
    FinishWorkPart& operator=(const FinishWorkPart&) = delete;

    // Applies the stored switch now (silently) and follows it.
    void start(Host host);

    // Subscribed, or app jobs to hand off.
    bool isActive() const;
    bool isHandedOff() const { return controller_->isHandedOff(); }
    // The status menu offers the row: active, and a hand-off runs or there
    // is work to hand off; with no session armed, a pending lid-sleep
    // restore hides it.
    bool rowOffered(bool armed, bool restorePending) const;
    // The menu row's status line as it reads now.
    std::string menuStatus() const { return controller_->currentMenuStatus(); }

    // Forgets an owed receipt and hands the work off; true when something
    // was handed off (an unknown lid counts as open).
    bool handOff(bool lidClosed, double now);
    void evaluate(double now) { controller_->evaluate(now); }
    void cancel(const std::string& reason) { controller_->cancel(reason); }

    // Lid edges: a close is noted by a running hand-off; an open cancels it
    // and shows the receipt that is owed, once.
    void lidClosed(double now);
    void lidOpened();
    // The session ended toward sleep: only a Mac that sleeps with the lid
    // closed (the lid is not known open) owes the receipt, for the next open.
    void sessionEndedTowardSleep(const FinishWorkEnding& ending, std::optional<bool> lidClosed);
    bool owesReceipt() const { return receipt_.has_value(); }

private:
    void settingChanged();
    // Agents working or waiting, or app jobs, that a hand-off would take.
    bool hasWorkToHandOff() const;

    std::shared_ptr<FinishWorkController> controller_;
    std::optional<FinishWorkEnding> receipt_;
    std::unique_ptr<ModuleSwitchWatcher> switch_;
};
