// Finish Work on the delegate's side: the hand-off the status menu starts,
// the disarm toward sleep when the handed-off work is done, and the menu row.
// The part itself (controller, module switch, receipt) is in its folder.

#include "Platform/Time/Clock.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

double wallNow() { return Time::now().sinceReferenceDate; }

}  // namespace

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
    finishWork.sessionEndedTowardSleep(ending, readLidClosed());
}

// ---- the menu row

void AppDelegate::finishWorkChanged() {
    // An open menu follows the controller.
    if (!statusMenuBuilder || !statusMenuBuilder->finishWorkMenuItem) return;
    statusMenuBuilder->configureFinishWorkRow(*statusMenuBuilder->finishWorkMenuItem, finishWorkMenuModel());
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
