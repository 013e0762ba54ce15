// Finish Work on the delegate's side: the controller's callbacks and module
// switch, the hand-off the status menu starts, the disarm toward sleep when
// the handed-off work is done, the receipt shown when the lid opens again,
// and the menu row.

#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/StatusMenu/StatusMenuBuilder.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

double wallNow() { return Time::now().sinceReferenceDate; }
bool switchOn() { return Preferences::Defaults::standard()->value(FinishWorkKeys::enabled); }

}  // namespace

void AppDelegate::installFinishWork() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    finishWork->onChange = [weak] {
        if (auto s = weak.lock()) s->finishWorkChanged();
    };
    finishWork->onEnd = [weak](const FinishWorkEnding& ending) {
        if (auto s = weak.lock()) s->finishWorkDone(ending);
    };
    finishWork->setActive(switchOn());
    finishWorkSwitch = std::make_unique<ModuleSwitchWatcher>(Preferences::Defaults::standard(), FinishWorkKeys::enabled.name, [weak](bool) {
        if (auto s = weak.lock()) s->finishWorkSettingChanged();
    });
}

void AppDelegate::finishWorkSettingChanged() {
    // On each change of the switch; the controller may already agree.
    // Turning it off ends the hold but leaves the session armed.
    const bool on = switchOn();
    if (on == finishWork->isSubscribed()) return;
    finishWork->setActive(on);
    DiagnosticLog::log(std::string("finish work: module ") + (on ? "on" : "off"));
}

bool AppDelegate::finishWorkIsActive() const { return finishWork->isSubscribed() || finishWork->hasAppJobs(); }

// ---- the hand-off and its end

void AppDelegate::startFinishWork() {
    if (!finishWorkIsActive()) return;
    if (finishWork->isHandedOff()) return;
    const bool wasArmed = isEnabled;
    if (!isEnabled) {
        StateChangeOutcome outcome = StateChangeOutcome::applied;
        withCoreTransition([&] {
            outcome = setArmed(ArmRequest::arm(ArmSessionMode::oneClose, DisplayCheckPresentation::popup));
        });
        // The arm routine has said why.
        if (outcome != StateChangeOutcome::applied) return;
    }
    pendingFinishWorkReceipt.reset();
    const bool handedOff = finishWork->handOff(readLidClosed().value_or(false), wallNow());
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
    if (ending.lidClosedAt && readLidClosed() != std::optional<bool>(false)) pendingFinishWorkReceipt = ending;
}

void AppDelegate::noteFinishWorkLidClosed() {
    if (finishWork->isHandedOff()) finishWork->noteLidClosed(wallNow());
}

void AppDelegate::showFinishWorkReceipt() {
    finishWork->cancel("lid opened");
    if (!pendingFinishWorkReceipt) return;
    const FinishWorkEnding ending = *pendingFinishWorkReceipt;
    pendingFinishWorkReceipt.reset();
    finishWork->postSummary(ending);
    DiagnosticLog::log("finish work: receipt shown (" + ending.outcome.headline().key() + ")");
}

// ---- the menu row

void AppDelegate::finishWorkChanged() {
    // An open menu follows the controller.
    if (!statusMenuBuilder || !statusMenuBuilder->finishWorkMenuItem) return;
    statusMenuBuilder->configureFinishWorkRow(*statusMenuBuilder->finishWorkMenuItem, finishWorkMenuModel());
}

bool AppDelegate::finishWorkRowOffered() const {
    if (!finishWorkIsActive()) return false;
    if (finishWork->isHandedOff()) return true;
    // With no session armed, a pending lid-sleep restore hides the row.
    if (!isEnabled && kernelRestorePending) return false;
    const auto counts = FinishWorkController::agentCounts(finishWork->latest.threads);
    std::int64_t work = counts.working + counts.waiting;
    if (finishWork->jobs->isModuleOn())
        work += static_cast<std::int64_t>(finishWork->jobs->apps(finishWork->agentPids(), false).size());
    return work > 0;
}

FinishWorkMenuModel AppDelegate::finishWorkMenuModel() const {
    return {finishWork->currentMenuStatus(), finishWork->isHandedOff()};
}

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
