#pragma once

// Finish Work as the delegate drives it: the controller that follows the
// agents and the app jobs, its module switch, and the receipt owed to a Mac
// that slept with the lid closed (shown at the next lid open). Arming for the
// hand-off and disarming toward sleep stay the delegate's: the part says when
// and the delegate's arm routine does it. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Quillmoor/AgentAware/FinishWork/FinishWorkController.h"
#include "Quillmoor/App/ModuleSwitchWatcher.h"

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
    // Agents working or waiting, or app jobs, that a hand-off would take.
    bool hasWorkToHandOff() const;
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
    // The session ended toward sleep with the lid closed: the receipt waits
    // for the next open.
    void oweReceipt(const FinishWorkEnding& ending) { receipt_ = ending; }
    bool owesReceipt() const { return receipt_.has_value(); }

private:
    void settingChanged();

    std::shared_ptr<FinishWorkController> controller_;
    std::optional<FinishWorkEnding> receipt_;
    std::unique_ptr<ModuleSwitchWatcher> switch_;
};
