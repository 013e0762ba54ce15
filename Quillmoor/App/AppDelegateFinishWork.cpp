// Finish Work on the delegate's side: the part (controller, module switch,
// receipt), the hand-off the status menu starts, the disarm toward sleep when
// the handed-off work is done, and the menu row.

#include "Quillmoor/App/AppDelegateFinishWork.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/StatusMenu/StatusMenuBuilder.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

double wallNow() { return Time::now().sinceReferenceDate; }
bool switchOn() { return Preferences::Defaults::standard()->value(FinishWorkKeys::enabled); }

}  // namespace

// ---- the part

FinishWorkPart::FinishWorkPart() : controller_(FinishWorkController::make()) {}

void FinishWorkPart::start(Host host) {
    controller_->onChange = std::move(host.changed);
    controller_->onEnd = std::move(host.workDone);
    controller_->setActive(switchOn());
    // The watcher goes with the part, so its handler never outlives it.
    switch_ = std::make_unique<ModuleSwitchWatcher>(Preferences::Defaults::standard(), FinishWorkKeys::enabled.name,
                                                    [this](bool) { settingChanged(); });
}

void FinishWorkPart::settingChanged() {
    // On each change of the switch; the controller may already agree.
    // Turning it off ends the hold but leaves the session armed.
    const bool on = switchOn();
    if (on == controller_->isSubscribed()) return;
    controller_->setActive(on);
    DiagnosticLog::log(std::string("finish work: module ") + (on ? "on" : "off"));
}

bool FinishWorkPart::isActive() const { return controller_->isSubscribed() || controller_->hasAppJobs(); }

bool FinishWorkPart::hasWorkToHandOff() const {
    const auto counts = FinishWorkController::agentCounts(controller_->latest.threads);
    std::int64_t work = counts.working + counts.waiting;
    if (controller_->jobs->isModuleOn())
        work += static_cast<std::int64_t>(controller_->jobs->apps(controller_->agentPids(), false).size());
    return work > 0;
}

bool FinishWorkPart::handOff(bool lidClosed, double now) {
    receipt_.reset();
    return controller_->handOff(lidClosed, now);
}

void FinishWorkPart::lidClosed(double now) {
    if (controller_->isHandedOff()) controller_->noteLidClosed(now);
}

void FinishWorkPart::lidOpened() {
    controller_->cancel("lid opened");
    if (!receipt_) return;
    const FinishWorkEnding ending = *receipt_;
    receipt_.reset();
    controller_->postSummary(ending);
    DiagnosticLog::log("finish work: receipt shown (" + ending.outcome.headline().key() + ")");
}

// ---- the delegate's side

void AppDelegate::installFinishWork() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    FinishWorkPart::Host host;
    host.changed = [weak] {
        if (auto s = weak.lock()) s->finishWorkChanged();
    };
    host.workDone = [weak](const FinishWorkEnding& ending) {
        if (auto s = weak.lock()) s->finishWorkDone(ending);
    };
    finishWork.start(std::move(host));
}

// ---- the hand-off and its end

void AppDelegate::startFinishWork() {
    if (!finishWork.isActive()) return;
    if (finishWork.isHandedOff()) return;
    const bool wasArmed = isEnabled;
    if (!isEnabled) {
        StateChangeOutcome outcome = StateChangeOutcome::applied;
        withCoreTransition([&] {
            outcome = setArmed(ArmRequest::arm(ArmSessionMode::oneClose, DisplayCheckPresentation::popup));
        });
        // The arm routine has said why.
        if (outcome != StateChangeOutcome::applied) return;
    }
    const bool handedOff = finishWork.handOff(readLidClosed().value_or(false), wallNow());
    if (handedOff && wasArmed) selfArmController()->sessionTakenOver("finish work");
    if (!handedOff && !wasArmed) disarmFromMenu();
    refreshStatus();
}

void AppDelegate::finishWorkDone(const FinishWorkEnding& ending) {
    if (!isEnabled) return;  // no session of this application is ever paused
    DiagnosticLog::log("finish work: the handed-off work is done; disarming toward sleep");
    const bool confirmed = endSessionForModule(ArmEndReason::finishWork(ending.outcome.headline().key()));
    if (!confirmed) {
        DiagnosticLog::log("finish work disarm: flag clear still failing after retry; flag may persist");
        return;
    }
    // Only a Mac that sleeps with the lid closed owes the user a receipt.
    if (ending.lidClosedAt && readLidClosed() != std::optional<bool>(false)) finishWork.oweReceipt(ending);
}

// ---- the menu row

void AppDelegate::finishWorkChanged() {
    // An open menu follows the controller.
    if (!statusMenuBuilder || !statusMenuBuilder->finishWorkMenuItem) return;
    statusMenuBuilder->configureFinishWorkRow(*statusMenuBuilder->finishWorkMenuItem, finishWorkMenuModel());
}

bool AppDelegate::finishWorkRowOffered() const {
    if (!finishWork.isActive()) return false;
    if (finishWork.isHandedOff()) return true;
    // With no session armed, a pending lid-sleep restore hides the row.
    if (!isEnabled && kernelRestorePending) return false;
    return finishWork.hasWorkToHandOff();
}

FinishWorkMenuModel AppDelegate::finishWorkMenuModel() const { return {finishWork.menuStatus(), finishWork.isHandedOff()}; }

void AppDelegate::addFinishWorkMenuActions(StatusMenuActions& actions) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    actions.finishWork = [weak] {
        if (auto s = weak.lock()) s->finishWorkFromMenuRow();
    };
}

void AppDelegate::addFinishWorkMenuInputs(StatusMenuInputs& inputs) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    inputs.finishWork = [weak] {
        auto s = weak.lock();
        return s ? s->finishWorkMenuModel() : FinishWorkMenuModel{};
    };
}
